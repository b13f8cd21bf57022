#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace cairn {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe, for the handler; -1 while no object lives.
volatile sig_atomic_t gWriteEnd = -1;

void OnSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (gWriteEnd >= 0) {
    // A full pipe already holds a request that is still to be read.
    [[maybe_unused]] ssize_t written = write(gWriteEnd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (gWriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FReadEnd = ends[0];
  gWriteEnd = ends[1];
  FNotifier = new QSocketNotifier(FReadEnd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPending);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  if (FNotifier == nullptr) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
  const int writeEnd = gWriteEnd;
  gWriteEnd = -1;
  close(writeEnd);
  close(FReadEnd);
}

void TTerminationSignals::ReadPending() {
  unsigned char bytes[16];
  ssize_t count;
  while ((count = read(FReadEnd, bytes, sizeof bytes)) > 0) {
    // Several signals before the loop came round ask for one close.
    emit Requested(bytes[count - 1]);
  }
}

}  // namespace cairn
