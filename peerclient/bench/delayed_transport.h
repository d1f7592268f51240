// Benchmark helper: real UDP sockets bound to one loopback address (so two clients in one
// process see different public addresses) whose sends leave after a fixed delay, giving a
// round trip that loopback does not have.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "peerclient/sys/udp_transport.h"

namespace tarnlink::bench {

// Each socket's sends are queued with a due time of now plus the delay, and one worker thread
// sends them through the real socket once due; receives, wake-ups and buffer settings pass
// straight through.
class DelayedTransport final : public DatagramTransport {
public:
    // The worker starts here and runs run() until the destructor sets stop_.
    DelayedTransport(uint32_t bindIp, std::chrono::microseconds delay) : bindIp_(bindIp), delay_(delay) {
        worker_ = std::thread([this] { run(); });
    }
    // stop_ is set under the lock before the notify so a waiting worker sees it; joining before
    // the members go keeps the worker off a destroyed queue. Datagrams still queued are dropped.
    ~DelayedTransport() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }

    std::shared_ptr<DatagramSocket> open(uint32_t ip, uint16_t port) override {
        // Port and address 0 mean any; an address of 0 is replaced by bindIp_ so each socket binds
        // the one loopback address.
        auto inner = inner_.open(ip ? ip : bindIp_, port);
        if (!inner) return nullptr;
        return std::make_shared<Socket>(*this, std::move(inner));
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        // A weak pointer, so a queued datagram does not keep a closed socket alive; if the socket
        // is gone the datagram is dropped.
        std::weak_ptr<DatagramSocket> via;
        Endpoint to;
        std::vector<uint8_t> bytes;
    };

    class Socket final : public DatagramSocket {
    public:
        Socket(DelayedTransport& owner, std::shared_ptr<DatagramSocket> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        // Always reports success, since the real send happens later on the worker; its failure
        // never reaches the caller.
        bool sendTo(Endpoint to, const uint8_t* data, size_t size) override {
            owner_.enqueue({Clock::now() + owner_.delay_, inner_, to, std::vector<uint8_t>(data, data + size)});
            return true;
        }
        Received receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
            return inner_->receive(buffer, capacity, timeoutMs);
        }
        void wake() override { inner_->wake(); }
        uint16_t localPort() const override { return inner_->localPort(); }
        void setBuffers(int bytes) override { inner_->setBuffers(bytes); }

    private:
        DelayedTransport& owner_;
        std::shared_ptr<DatagramSocket> inner_;
    };

    void enqueue(Pending p) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(p));
        }
        cv_.notify_one();
    }

    // Every datagram gets the same delay, so the queue is in due order and only the front is
    // checked; wait_until may wake early, which the loop handles by checking again. The lock is
    // released during the real send so enqueue is not blocked by it.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (queue_.empty()) {
                cv_.wait(lock);
                continue;
            }
            if (Clock::now() < queue_.front().due) {
                cv_.wait_until(lock, queue_.front().due);
                continue;
            }
            Pending p = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            if (auto via = p.via.lock()) via->sendTo(p.to, p.bytes.data(), p.bytes.size());
            lock.lock();
        }
    }

    UdpTransport inner_;
    uint32_t bindIp_;
    std::chrono::microseconds delay_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace tarnlink::bench
