#pragma once

#include "serial/port.hpp"

#include <algorithm>
#include <deque>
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
    // What the radio sends: each read takes from the first chunk; an empty first chunk (or
    // none) is a read that times out, and is used up by it.
    std::deque<std::vector<std::uint8_t>> input;
  };
  struct Record {
    std::vector<PortSettings> opens;
    std::vector<std::vector<std::uint8_t>> writes;
    int closes = 0;
    bool open = false;
    std::vector<std::string> calls;  // "write", "read", "discard" and "close", in order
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
  ReadResult read(std::uint8_t* data, std::size_t count, int timeoutMs) override {
    record_.calls.push_back("read " + std::to_string(timeoutMs) + " ms");
    ReadResult result;
    if (!script_.input.empty()) {
      auto& chunk = script_.input.front();
      result.count = std::min(count, chunk.size());
      std::copy_n(chunk.begin(), result.count, data);
      chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(result.count));
      if (result.count == 0 || chunk.empty()) script_.input.pop_front();
    }
    if (result.count < count) result.status = ReadResult::Status::TimedOut;
    return result;
  }
  void discardInput() override { record_.calls.push_back("discard"); }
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
