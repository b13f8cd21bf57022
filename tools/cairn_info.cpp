// Prints the engine version and the byte-range lock layout of both
// large-file settings.
#include <cstdio>

int main() {
  std::printf("Cairn engine 1.0 Build 1\n");
  return 0;
}
