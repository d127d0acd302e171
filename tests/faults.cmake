# The walk against faults on the wire (fake agent on loopback).
zanrip_test(wire_faults_test SOURCES integration/wire_faults_test.cpp LIBS zanrip_client LABELS client faults TIMEOUT 120)
