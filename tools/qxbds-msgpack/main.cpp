// qxbds-msgpack: writes a JSON document as MessagePack (the form the built-in
// machine description is compiled in). Usage: qxbds-msgpack IN.json OUT.msgpack

#include <fstream>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qxbds-msgpack IN.json OUT.msgpack\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "qxbds-msgpack: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = nlohmann::json::to_msgpack(nlohmann::json::parse(in));
  } catch (const nlohmann::json::exception& error) {
    std::cerr << "qxbds-msgpack: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "qxbds-msgpack: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
