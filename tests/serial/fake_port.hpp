#pragma once

#include "serial/port.hpp"

#include <string>
#include <vector>

namespace catdeck::test {

// A port that records what the link asks of it and answers as told.
class FakePort final : public SerialPort {
 public:
  struct Script {
    std::vector<std::string> names;
    OpenResult openResult;
    WriteResult writeResult;
  };
  struct Record {
    std::vector<PortSettings> opens;
    std::vector<std::vector<std::uint8_t>> writes;
    int closes = 0;
    bool open = false;
    std::vector<std::string> calls;  // "write" and "close", in order, for tests of timing
  };

  FakePort(Script& script, Record& record) : script_(script), record_(record) {}

  std::vector<std::string> portNames() const override { return script_.names; }
  OpenResult open(const PortSettings& settings) override {
    record_.opens.push_back(settings);
    record_.open = script_.openResult.ok();
    return script_.openResult;
  }
  bool isOpen() const override { return record_.open; }
  WriteResult write(const std::uint8_t* data, std::size_t count) override {
    record_.writes.emplace_back(data, data + count);
    record_.calls.push_back("write");
    return script_.writeResult;
  }
  void close() override {
    ++record_.closes;
    record_.calls.push_back("close");
    record_.open = false;
  }

 private:
  Script& script_;
  Record& record_;
};

}  // namespace catdeck::test
