// What every fuzz target needs: a check that stops the run where an
// invariant breaks (libFuzzer reports the abort with its input), and a reader
// that takes the input apart byte by byte, giving zeros and empty pieces once
// it is used up, so that every input drives the target to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zanrip::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

class TReader {
 public:
  explicit TReader(std::string_view data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::uint8_t Byte() { return AtEnd() ? 0 : static_cast<std::uint8_t>(data_[pos_++]); }
  std::string_view Take(std::size_t n) {
    const std::string_view piece = data_.substr(pos_ < data_.size() ? pos_ : data_.size(), n);
    pos_ += piece.size();
    return piece;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace zanrip::fuzz
