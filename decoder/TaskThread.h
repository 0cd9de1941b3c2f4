#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own that runs one task at a time, so the caller goes on
// meanwhile: Start hands it the next task once the one in progress is done,
// Wait waits for that. The thread starts with the first task.
class TaskThread {
public:
  TaskThread() = default;
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  void Start(std::function<void()> task);
  void Wait();

private:
  void Run();

  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  std::function<void()> pending;
  bool busy = false;
  bool stopping = false;
};
