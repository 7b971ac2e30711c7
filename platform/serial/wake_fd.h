// An eventfd that one thread signals to end another thread's poll at once.
// Used only under its owner's lock, and only by pollers that look at their
// condition under that lock before they poll: so a signal with no poller
// inside costs nothing (a later one sees the condition itself), and the
// descriptor is emptied once its pollers are gone.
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
  // Around a poll that includes fd(), with the owner's lock released
  // between the two.
  void enterPoll() { ++pollers_; }
  void leavePoll();

 private:
  int fd_;
  int pollers_ = 0;
  bool armed_ = false;  // written to and not yet drained
};

}  // namespace brevix::platform::serial
