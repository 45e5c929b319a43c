// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes items 0, 1, 2... on worker threads, a few ahead of the one thread that takes them, and
// hands them over in order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrune {

template <typename T>
class OrderedWork {
public:
    using Make = std::function<T(std::size_t)>;

    // At most window items are made ahead of the taker. Without threads (threads == 0, or none to
    // be had), take() makes each item itself.
    OrderedWork(std::size_t count, Make make, unsigned threads, std::size_t window)
        : make_(std::move(make)), window_(std::max<std::size_t>(window, 1)), items_(count)
    {
        try {
            for (unsigned i = 0; i < threads && i < count; ++i)
                threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none.
        }
    }

    ~OrderedWork()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // The next item. Once making any item has thrown, that exception is thrown here.
    T take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t index = taken_;
        done_.wait(lock, [&] { return items_[index] || failure_ || index >= claimed_; });
        if (failure_)
            std::rethrow_exception(failure_);
        std::optional<T> item;
        if (items_[index]) {
            item = std::move(items_[index]);
            items_[index].reset();
        } else {  // no worker has started on it: make it here
            ++claimed_;
            lock.unlock();
            item = make_(index);
            lock.lock();
        }
        taken_ = index + 1;
        lock.unlock();
        // One item taken leaves room for one more: waking every worker for it would send all
        // but one back to sleep, a pair of context switches each per item.
        room_.notify_one();
        return std::move(*item);
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            room_.wait(lock, [this] {
                return stopping_ || claimed_ == items_.size() || claimed_ < taken_ + window_;
            });
            if (stopping_ || claimed_ == items_.size())
                return;
            const std::size_t index = claimed_++;
            lock.unlock();
            std::optional<T> item;
            std::exception_ptr failure;
            try {
                item = make_(index);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                failure_ = failure;
                stopping_ = true;
                room_.notify_all();
            } else {
                items_[index] = std::move(item);
            }
            done_.notify_one();  // only the taker waits for an item
        }
    }

    Make make_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable done_;  // an item is made, or making one failed
    std::condition_variable room_;  // an item was taken, or we stop
    std::vector<std::optional<T>> items_;
    std::exception_ptr failure_;
    std::size_t claimed_ = 0;  // items a worker (or the taker) has started on
    std::size_t taken_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kestrune
