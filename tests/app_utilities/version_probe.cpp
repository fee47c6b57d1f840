// A program that does nothing; the build stamps it with version 2.10.300.4000 so that the
// version reader is tested on a real linked executable other than the test itself.
int main() { return 0; }
