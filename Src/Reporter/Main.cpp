// The reporter's process entry: the system passes 8-bit arguments, the
// framework works in UTF-16, so they are converted once, here.
#include "Core/Framework/ArgumentVector.h"
#include "Reporter/ReporterMain.h"

int main(int argc, char** argv) {
  ArgumentVector arguments(argc, argv);
  return ReporterMain(arguments.Count(), arguments.Values());
}
