// A client started and stopped as RcStart and RcStop do, over the scripted
// platform, with the module-wide parts (output, lookups) of its own.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "RcModule.h"
#include "connection/connection_machine.h"
#include "connection/connection_worker.h"
#include "presses/dispatch.h"
#include "presses/line_reader.h"
#include "fake_platform.h"
#include "test_output.h"
#include "interface/module_record.h"
#include "lifecycle/client_lifecycle.h"

// A host's stop landing on the worker's thread (a fake::AtCall hook).
inline void StopFromHost(void *client) { RequestStop(static_cast<RcClient *>(client)); }

class ClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::Reset();
    memcpy(gModule.settingsFile, u"host.ini", sizeof u"host.ini");
  }
  void TearDown() override {
    RcStop();
    gModule.settingsFile[0] = '\0';
    delete output;
    delete lookups;
  }
  // Starts a client of the test's own, as RcStart starts the module's.
  void Start(RcClient *client) {
    worker.output = output;
    worker.lookups = lookups;
    StartClient(client, u"host.ini", &worker);
  }
  std::map<std::string, std::string> &Section() {
    return fake::Profiles()["host.ini"]["QuorvelClient"];
  }
  // The filter as a newly loaded module has it.
  void FreshOutput() {
    delete output;
    output = new TestOutput();
  }
  TestOutput *output = new TestOutput();
  LookupPool *lookups = new LookupPool();
  WorkerContext worker = {};
  // No stream is left in the client.
  static void ExpectNoStreams(const RcClient *client) {
    for (PlatStream stream : client->streams) EXPECT_EQ(stream, nullptr);
  }
  // Every socket made was closed exactly once.
  void ExpectSocketsBalanced() {
    const fake::Net &net = fake::Network();
    std::vector<fake::StreamId> opened = net.opened, closed = net.closed;
    std::sort(opened.begin(), opened.end());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(opened, closed);
    EXPECT_EQ(net.badCloses, 0);
  }
};

using LifecycleTest = ClientTest;
