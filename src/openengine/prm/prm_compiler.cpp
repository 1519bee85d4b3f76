// Build step: compiles the readable camera table into prm.bin.
// Usage: prm_compiler <cameras.txt> <prm.bin>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "openengine/prm/camera_params.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prm_compiler <cameras.txt> <prm.bin>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto parsed = zelvatrin::openengine::parseCameraText(text);
  if (!parsed.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], parsed.error.c_str());
    return 1;
  }
  const auto bytes = zelvatrin::openengine::encodeCameraTable(parsed.table);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
