// Key material and passphrases held in memory.
//
// SecretBytes owns a fixed-size byte buffer that is overwritten with zeros
// before its memory is released: on destruction, on assignment over it and on
// Wipe(). It never reallocates, so no stale copy is left behind by growth; a
// copy is a second buffer with the same wiping duty, a move leaves the source
// empty. Comparing two SecretBytes takes the same time for equal-sized
// buffers whatever their contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zanrip::usm {

// Overwrites size bytes at data with zeros in a way the optimiser keeps.
void WipeMemory(void* data, std::size_t size);

// Equal sizes and equal bytes; the time taken does not depend on where the
// bytes differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);  // zero-filled
  explicit SecretBytes(std::string_view bytes);
  SecretBytes(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

  // The first size bytes (all of them when size is larger) as a new secret.
  SecretBytes Prefix(std::size_t size) const;
  // This secret followed by tail, as a new secret.
  SecretBytes Concat(std::string_view tail) const;

  // Zeros the bytes and frees them; the secret is empty afterwards.
  void Wipe();

  friend bool operator==(const SecretBytes& a, const SecretBytes& b) { return ConstantTimeEqual(a.view(), b.view()); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace zanrip::usm
