"""Device simulator: the device side of the TCP protocol, for tests of the network library."""
