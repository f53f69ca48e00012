// Nothing but the libraries the game links to, loaded and let go: the floor under the
// game's cold start.
int main() { return 0; }
