/*
 * Tests SyncDispatcher in two ways. Queued callbacks for a dropped channel are never delivered,
 * while those for other channels still are. A drop that waits blocks until a callback already
 * running has returned. The callbacks record into a shared vector, or coordinate with the test
 * thread through a Gate.
 */
#include "platform/player/sync_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace player {
namespace {

// Shared by the record callback and cleared at the start of the test that reads it.
std::vector<uint32_t> delivered;

void record(HSYNC, uint32_t channel, uint32_t, void*) { delivered.push_back(channel); }

TEST(SyncDispatcher, DroppedChannelsGetNoLateCalls) {
  delivered.clear();
  // Built with false here, and the queued calls run through deliverPending; in the next test,
  // built with true, the callback runs without that call.
  SyncDispatcher syncs(false);
  syncs.post({1, 10, record, nullptr});
  syncs.post({2, 20, record, nullptr});
  syncs.post({1, 11, record, nullptr});
  syncs.drop(1, false);  // e.g. a seek after the end was reached
  syncs.deliverPending();
  EXPECT_EQ(delivered, std::vector<uint32_t>{2});
}

// entered tells the test that the callback has started, release lets it finish, and returned shows
// it got past the wait.
struct Gate {
  std::promise<void> entered;
  std::promise<void> release;
  // A shared_future, so the callback can wait on it while the promise stays with the test.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> returned{false};
};

void blockUntilReleased(HSYNC, uint32_t, uint32_t, void* user) {
  auto* gate = static_cast<Gate*>(user);
  gate->entered.set_value();
  gate->released.wait();
  gate->returned = true;
}

TEST(SyncDispatcher, DropWaitsForACallInProgress) {
  SyncDispatcher syncs(true);
  Gate gate;
  syncs.post({7, 1, blockUntilReleased, &gate});
  gate.entered.get_future().wait();
  auto dropped = std::async(std::launch::async, [&] { syncs.drop(7, true); });
  // After 100 ms drop is still blocked, since the callback has not been released.
  EXPECT_EQ(dropped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  gate.release.set_value();
  dropped.wait();
  EXPECT_TRUE(gate.returned);
}

}  // namespace
}  // namespace player
