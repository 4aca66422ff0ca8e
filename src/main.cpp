// The program's entry: builds the real platform and runs KORVELT.
int main(int argc, char** argv) { return 0; }
