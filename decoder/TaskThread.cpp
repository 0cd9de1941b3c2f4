/*
 * Runs tasks one by one on a single thread, with busy covering a task from Start until it has
 * ended. Callers and the thread share one condition variable, hence notify_all.
 */
#include "decoder/TaskThread.h"

TaskThread::~TaskThread() {
  {
    std::unique_lock<std::mutex> hold(lock);
    // A task already handed over still runs to its end before the thread stops.
    changed.wait(hold, [this] { return !busy; });
    stopping = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

void TaskThread::Start(std::function<void()> task) {
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !busy; });
    pending = std::move(task);
    busy = true;
    if (!thread.joinable()) thread = std::thread([this] { Run(); });
  }
  changed.notify_all();
}

void TaskThread::Wait() {
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold, [this] { return !busy; });
}

void TaskThread::Run() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return busy || stopping; });
    if (!busy) return;
    std::function<void()> task = std::move(pending);
    // Unlocked so that callers can reach their own wait meanwhile; busy stays true.
    hold.unlock();
    task();
    hold.lock();
    busy = false;
    changed.notify_all();
  }
}
