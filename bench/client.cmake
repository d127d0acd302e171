# Benchmarks of the table client.
