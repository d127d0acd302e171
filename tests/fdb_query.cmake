# Test binaries of this area: one zanrip_test line each.
