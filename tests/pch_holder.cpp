// Holds GoogleTest's precompiled header, which the test programs reuse
// (cmake/test_pch.cmake); the program itself does nothing.
int main() { return 0; }
