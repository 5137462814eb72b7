// Replication across two processes: a forked child makes `steps` random changes to its tree and
// sends, after each, the records its writer wrote and its tree's state; the parent applies the
// records to its replica and checks that the replica's state equals the child's after every step.
#pragma once

#include <zel/Replication.h>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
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

// makeRoot() builds a root (the same in both processes); change(root, rng) makes one random change.
inline void replicateAcrossProcesses(std::function<Zel::Ptr<Zel::Entity>()> const& makeRoot,
                                     std::function<void(Zel::Entity&, std::mt19937&)> const& change, int steps) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int status = 0;
    try {
      Zel::Ptr<Zel::Entity> root = makeRoot();
      Zel::AttrLogWriter writer(root);
      std::mt19937 rng(20261229);
      for (int i = 0; i <= steps && status == 0; ++i) {
        if (i > 0) change(*root, rng);  // step 0 sends the starting state
        if (!Pipe::send(fds[1], writer.log()->bytes()) || !Pipe::send(fds[1], Pipe::flatten(Zel::attrLogState(*root))))
          status = 3;
        writer.log()->clear();
      }
    } catch (...) {
      status = 2;
    }
    ::close(fds[1]);
    ::_exit(status);
  }
  ::close(fds[1]);
  Zel::Ptr<Zel::Entity> replica = makeRoot();
  Zel::AttrLogReplica applier(replica);
  int step = 0;
  std::size_t applied = 0;
  std::vector<std::uint8_t> records, state;
  for (; step <= steps; ++step) {
    if (!Pipe::receive(fds[0], records) || !Pipe::receive(fds[0], state)) break;
    try {
      applier.apply(records);
      applied += records.size();
    } catch (std::exception const& e) {
      ADD_FAILURE() << "step " << step << ": " << e.what();
      break;
    }
    if (Pipe::flatten(Zel::attrLogState(*replica)) != state) {
      ADD_FAILURE() << "the replica differs from the original after step " << step;
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(step, steps + 1);
  EXPECT_GT(applied, std::size_t(steps)) << "the changes wrote next to nothing";
}

}  // namespace ZelTest
