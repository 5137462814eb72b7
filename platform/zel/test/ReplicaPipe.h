// Replication across two processes: a forked child makes `steps` random changes to its tree and
// sends, after each, the records its writer wrote and its tree's state; the parent applies the
// records to its replica and checks that the replica's state equals the child's after every step.
// acrossProcesses() is the plumbing alone, for tests that send something else.
#pragma once

#include <zel/Replication.h>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ZelTest {

namespace Pipe {

inline bool writeAll(int fd, std::uint8_t const* p, std::size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

inline bool readAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= std::size_t(r);
  }
  return true;
}

// A frame: a 32-bit length in host order, then the bytes.
inline bool send(int fd, std::vector<std::uint8_t> const& bytes) {
  std::uint32_t n = std::uint32_t(bytes.size());
  return writeAll(fd, reinterpret_cast<std::uint8_t*>(&n), 4) && writeAll(fd, bytes.data(), bytes.size());
}

inline bool receive(int fd, std::vector<std::uint8_t>& bytes) {
  std::uint32_t n = 0;
  if (!readAll(fd, reinterpret_cast<std::uint8_t*>(&n), 4)) return false;
  bytes.resize(n);
  return readAll(fd, bytes.data(), n);
}

inline std::vector<std::uint8_t> flatten(std::vector<std::vector<std::uint8_t>> const& records) {
  std::vector<std::uint8_t> all;
  for (auto const& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

}  // namespace Pipe

// Runs send(fd) in a forked child that writes into a pipe, and receive(fd) here, reading from it;
// then waits for the child, which must end with status 0: what send() returns (3 for a failed
// send, say), or 2 when it throws. `what` names the case in a failure.
inline void acrossProcesses(std::function<int(int)> const& send, std::function<void(int)> const& receive,
                            std::string const& what = {}) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int status = 0;
    try {
      status = send(fds[1]);
    } catch (...) {
      status = 2;
    }
    ::close(fds[1]);
    ::_exit(status);
  }
  ::close(fds[1]);
  receive(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " child status " << status;
}

// makeRoot() builds a root (the same in both processes); change(root, rng) makes one random change.
inline void replicateAcrossProcesses(std::function<Zel::Ptr<Zel::Entity>()> const& makeRoot,
                                     std::function<void(Zel::Entity&, std::mt19937&)> const& change, int steps) {
  auto send = [&](int fd) {
    Zel::Ptr<Zel::Entity> root = makeRoot();
    Zel::AttrLogWriter writer(root);
    std::mt19937 rng(20261229);
    for (int i = 0; i <= steps; ++i) {
      if (i > 0) change(*root, rng);  // step 0 sends the starting state
      if (!Pipe::send(fd, writer.log()->bytes()) || !Pipe::send(fd, Pipe::flatten(Zel::attrLogState(*root)))) return 3;
      writer.log()->clear();
    }
    return 0;
  };
  int step = 0;
  std::size_t applied = 0;
  auto receive = [&](int fd) {
    Zel::Ptr<Zel::Entity> replica = makeRoot();
    Zel::AttrLogReplica applier(replica);
    std::vector<std::uint8_t> records, state;
    for (; step <= steps; ++step) {
      if (!Pipe::receive(fd, records) || !Pipe::receive(fd, state)) return;
      try {
        applier.apply(records);
        applied += records.size();
      } catch (std::exception const& e) {
        ADD_FAILURE() << "step " << step << ": " << e.what();
        return;
      }
      if (Pipe::flatten(Zel::attrLogState(*replica)) != state) {
        ADD_FAILURE() << "the replica differs from the original after step " << step;
        return;
      }
    }
  };
  acrossProcesses(send, receive);
  EXPECT_EQ(step, steps + 1);
  EXPECT_GT(applied, std::size_t(steps)) << "the changes wrote next to nothing";
}

}  // namespace ZelTest
