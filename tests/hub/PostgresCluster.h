#pragma once

#include <string>

namespace hub::test {

// A throw-away PostgreSQL cluster for one test or benchmark: initdb in a fresh folder, the server
// on a free port with its socket in that folder and no TCP listener, run as the unprivileged user
// "nobody" when the caller is root (the server refuses to run as root). It is stopped by its
// process id when the object goes (also when a test fails), and dies with the process that
// started it; the folder is removed. Throws std::runtime_error saying what is wrong when the
// server programs are missing or the cluster does not come up.
class PostgresCluster {
 public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // A libpq connection string for the cluster's database, as the hub's configuration takes it.
  std::string Conninfo() const;
  // A new, empty database of the cluster (for a test of its own); its connection string.
  std::string NewDatabase();
  int pid() const { return pid_; }

  // Stops the server (fast shutdown: its sessions are ended) and keeps its data; Start() brings
  // it up again on the same port, as an operator's restart does.
  void Stop();
  void Start();

 private:
  void Shutdown();

  std::string dir_;
  int port_ = 0;
  int pid_ = -1;
  int databases_ = 0;
};

// One cluster for the whole test program, started at its first use (a cluster takes seconds to
// make); stopped when the program ends.
PostgresCluster& SharedPostgresCluster();

// The folder of initdb and postgres: PG_BIN_DIR when set, else the newest
// /usr/lib/postgresql/<version>/bin; empty when there is none.
std::string PostgresBinDir();

}  // namespace hub::test
