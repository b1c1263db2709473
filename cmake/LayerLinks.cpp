// An empty program linked with the whole of one layer library: it links only
// when every symbol the layer uses is defined in the layer or below it.
int main() { return 0; }
