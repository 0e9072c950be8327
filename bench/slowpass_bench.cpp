// An empty program that does no work and exits with status 0.
int main() {}
