// ReadQueue: switches read, handed from the threads that read them (the
// event loop's, the pool's) to the one thread that takes them.
//
// A reader Hands each switch once it is read, and Fails with what it threw
// (the first failure is kept; the later ones go); the threads that read
// are counted in by Started before they start, and each says Ended as it
// returns. Take gives every switch handed since its last call;
// when there is none it waits up to waitMs (negative: no limit) for one, a
// failure, or the end of the last reader, and it throws the failure. The
// one-thread side (Take, Taken) belongs to the thread that takes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

struct SwitchRead {
  std::size_t Index = 0;  // into the switches asked for
  SwitchResult Result;    // Switch as it was asked for
};

class ReadQueue {
 public:
  void Started(std::size_t readers);
  void Hand(SwitchRead read);
  void Fail(std::exception_ptr failure);
  // One reader fewer; readers that never started are ended likewise.
  void Ended(std::size_t readers = 1);
  std::vector<SwitchRead> Take(int waitMs);
  // Switches taken so far.
  std::size_t Taken() const { return taken_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SwitchRead> ready_;
  std::exception_ptr failure_;
  std::size_t readers_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace zanrip::fdb
