/*
 * Implements a heap buffer that zeroes its bytes before freeing them, plus the wipe and comparison
 * helpers it rests on. The destructor and move assignment both go through Wipe(), and copy
 * assignment gets there by moving from a temporary copy. An empty secret is a null pointer with
 * size 0, and the two members change together.
 */
#include "usm/secret_bytes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zanrip::usm {

void WipeMemory(void* data, std::size_t size) {
  // Stores through a volatile pointer are not dead stores to the optimiser,
  // even right before the memory is freed.
  volatile auto* bytes = static_cast<volatile std::uint8_t*>(data);
  // size is a byte count; 0 writes nothing, so a null pointer is then harmless.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  // Differing bits are gathered with OR and tested after the loop, which therefore has no early
  // exit.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

SecretBytes::SecretBytes(std::size_t size)
    : bytes_(size == 0 ? nullptr : std::make_unique<std::uint8_t[]>(size)), size_(size) {}

SecretBytes::SecretBytes(std::string_view bytes) : SecretBytes(bytes.size()) {
  if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
  // Moving the unique_ptr nulls the pointer but not the size, and view() would then describe bytes
  // at null.
  other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) *this = SecretBytes(other);
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Wipe();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

SecretBytes::~SecretBytes() { Wipe(); }

SecretBytes SecretBytes::Prefix(std::size_t size) const { return SecretBytes(view().substr(0, size)); }

SecretBytes SecretBytes::Concat(std::string_view tail) const {
  SecretBytes joined(size_ + tail.size());
  if (size_ != 0) std::memcpy(joined.data(), bytes_.get(), size_);
  if (!tail.empty()) std::memcpy(joined.data() + size_, tail.data(), tail.size());
  return joined;
}

void SecretBytes::Wipe() {
  // size_ is still needed here, so it is cleared last.
  if (bytes_) WipeMemory(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}

}  // namespace zanrip::usm
