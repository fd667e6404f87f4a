# Test stand-in for the speech package: only what the live helper calls.
