# Benchmarks of the window's pipeline.
