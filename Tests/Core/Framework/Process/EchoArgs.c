/* A child for the process tests: writes every argument it was given,
   argv[0] included, each followed by a zero byte, so the test sees exactly
   how its command line was split. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, stdout);
  return argc;
}
