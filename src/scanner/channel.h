// Bounded multi-producer, single-consumer channel.
//
// send() blocks while the channel is full and returns false once the
// receiver is gone; recv() returns nothing once every sender is gone and the
// buffer is drained. Senders are counted: copying a Sender adds one, and the
// channel closes when the last copy is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quarrow::scanner {

template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  bool send(T value) {
    std::unique_lock lk(mu_);
    not_full_.wait(lk, [&] { return buf_.size() < capacity_ || !receiver_alive_; });
    if (!receiver_alive_) return false;
    buf_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  std::optional<T> recv() {
    std::unique_lock lk(mu_);
    not_empty_.wait(lk, [&] { return !buf_.empty() || senders_ == 0; });
    if (buf_.empty()) return std::nullopt;
    T v = std::move(buf_.front());
    buf_.pop_front();
    not_full_.notify_one();
    return v;
  }

  void add_sender() {
    std::lock_guard lk(mu_);
    ++senders_;
  }
  void drop_sender() {
    std::lock_guard lk(mu_);
    if (--senders_ == 0) not_empty_.notify_all();
  }
  void drop_receiver() {
    std::lock_guard lk(mu_);
    receiver_alive_ = false;
    buf_.clear();
    not_full_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> buf_;
  size_t capacity_;
  size_t senders_ = 0;
  bool receiver_alive_ = true;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<Channel<T>> ch) : ch_(std::move(ch)) {
    if (ch_) ch_->add_sender();
  }
  Sender(const Sender& o) : Sender(o.ch_) {}
  Sender(Sender&& o) noexcept : ch_(std::move(o.ch_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(ch_, o.ch_);
    return *this;
  }
  ~Sender() {
    if (ch_) ch_->drop_sender();
  }
  // False when the receiver is gone; callers ignore it.
  bool send(T v) const { return ch_ && ch_->send(std::move(v)); }

 private:
  std::shared_ptr<Channel<T>> ch_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<Channel<T>> ch) : ch_(std::move(ch)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (ch_) ch_->drop_receiver();
  }
  std::optional<T> recv() { return ch_ ? ch_->recv() : std::nullopt; }

 private:
  std::shared_ptr<Channel<T>> ch_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
  auto ch = std::make_shared<Channel<T>>(capacity);
  return {Sender<T>(ch), Receiver<T>(ch)};
}

}  // namespace quarrow::scanner
