// An eventfd that one thread signals to end another thread's poll at once.
#pragma once

namespace brevix::platform::serial {

class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void signal();
  void drain();

 private:
  int fd_;
};

}  // namespace brevix::platform::serial
