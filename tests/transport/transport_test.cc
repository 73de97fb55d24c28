// The transport against the local audit service (and, where a reply is
// easier to script than to provoke, against a scripted adapter): the bytes
// on the wire, rejected events, retries, giving up, the service check and
// the cache hand-over.
#include "cbe/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capis/disk_cache.h"
#include "capis/event_queue.h"
#include "cbe/emitter.h"
#include "cbe/sendEvent.h"
#include "support/sink.h"
#include "transport/transport_support.h"

namespace {

using namespace transport_test;
using velm::test::Sink;
using velm::test::SinkOptions;
using velm::test::SinkStats;

// Runs fn once pred holds (checked every few milliseconds, for at most a
// minute), on a thread of its own that the object joins.
class When {
 public:
  When(std::function<bool()> pred, std::function<void()> fn)
      : thread_([pred = std::move(pred), fn = std::move(fn), this] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
          while (!stop_.load() && std::chrono::steady_clock::now() < deadline) {
            if (pred()) {
              fn();
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~When() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(TransportWire, RequestHeadersEnvelopeEventsAndAuthentication) {
  Sink sink(SinkOptions().withAuth("auditor", "s3cret:pw"));
  Context c(sink.url(), {str("clientUserName", "auditor"), str("clientPassword", "s3cret:pw")});
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  // Over 1 MiB, where the HTTP library would ask "Expect: 100-continue" first.
  const std::vector<std::string> list = ids("wire", 3);
  std::vector<std::string> texts;
  for (const std::string &id : list) texts.push_back(eventText(id));
  texts[1].insert(texts[1].find(" version="), " msg=\"" + std::string(1100 * 1024, 'x') + "\"");
  Batch b = batchOf(texts);
  Result r;
  ASSERT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), 0) << r.all();
  EXPECT_EQ(sink.eventIds(), list);

  const std::string body = velm::buildSendEventRequest(b.get());
  const std::string port = std::to_string(sink.port());
  // base64("auditor:s3cret:pw")
  EXPECT_EQ(sink.lastRequest(),
            "POST /velmws/services/Emitter HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Authorization: Basic YXVkaXRvcjpzM2NyZXQ6cHc=\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            "Host: 127.0.0.1:" + port + "\r\n"
            "SOAPAction: \"\"\r\n"
            "\r\n" + body);
  EXPECT_EQ(c.get()->stats->batchesSent.load(), 1u);
  EXPECT_EQ(c.get()->stats->eventsDelivered.load(), 3u);
}

TEST(TransportWire, PasswordOverPlainHttpWarnsOnceAndIsNeverWritten) {
  Sink sink(SinkOptions().withAuth("auditor", "pw-Zq81x"));
  Context c(sink.url(), {str("clientUserName", "auditor"), str("clientPassword", "pw-Zq81x"),
                         num("traceLevel", 9)});
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  Result r;
  EXPECT_EQ(velm::checkService(c.get(), &r), 0) << r.all();
  Batch b = batchOfIds(ids("pw", 2));
  EXPECT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), 0) << r.all();
  c.close();
  Context https("https://127.0.0.1:1/x", {str("clientPassword", "pw-Zq81x"), str("keyFilePath", "/nonexistent"),
                                          str("stashFilePath", "/nonexistent")});
  const std::string logs = readFile(c.errorFile()) + readFile(c.traceFile());
  EXPECT_EQ(logs.find("pw-Zq81x"), std::string::npos);
  EXPECT_EQ(occurrences(readFile(c.errorFile()), "WARNING: a password is set for serverURL " + sink.url() +
                                                     ", which is not https"),
            1);
  EXPECT_EQ(https.errorLog().find("WARNING: a password"), std::string::npos);
}

TEST(TransportRejects, BatchOfFiveWithTheThirdRejected) {
  Sink sink(SinkOptions().withMode("clientfault:3"));
  Context c(sink.url());
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  const std::vector<std::string> list = ids("five", 5);
  Batch b = batchOfIds(list);
  Result r;
  EXPECT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), -2);
  // The batch, then 1, 2, 4 and 5 one by one.
  EXPECT_EQ(sink.eventIds(), (std::vector<std::string>{list[0], list[1], list[3], list[4]}));
  EXPECT_EQ(sink.stats().requests, 5);
  EXPECT_EQ(r.countOf(37), 1) << r.all();
  EXPECT_EQ(r.text(37),
            "DXACC0037E An error occurred while sending events to the audit server: Event 3 of the request is not a "
            "valid event <failedevent>3</failedevent> .");
  const std::string trace = c.traceLog();
  EXPECT_EQ(occurrences(trace, "ERROR: sendEvent discarded event 3 because it is invalid"), 1);
  EXPECT_EQ(occurrences(trace, "because it is invalid"), 1);
  EXPECT_EQ(c.get()->stats->eventsRejected.load(), 1u);
  EXPECT_EQ(c.get()->stats->eventsDelivered.load(), 4u);
}

TEST(TransportRejects, BatchOfOneRejectedIsNotResent) {
  Sink sink(SinkOptions().withMode("clientfault-all:1"));
  Context c(sink.url());
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  Batch b = batchOfIds(ids("one", 1));
  Result r;
  EXPECT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), -2);
  EXPECT_EQ(sink.stats().requests, 1);
  EXPECT_TRUE(sink.eventIds().empty());
  EXPECT_EQ(occurrences(c.traceLog(), "ERROR: sendEvent discarded event 1 because it is invalid"), 1);
}

// Without a disk cache, useDiskCache "never": every failure is retried
// every retryInterval seconds; once numberRetries retries failed, the
// failure is recorded once and the count starts again.
TEST(TransportRetries, ExactCountAndIntervalUntilTheServerAnswers) {
  struct Case {
    const char *label;
    const char *mode;
    int failures;  // requests that fail before the test sets the mode back to "ok"
    int message;
    const char *text;  // in the message
  } cases[] = {
      {"503 without SOAP", "failfirst:3", 3, 20, "The function sendEvent failed with the following error: HTTP 503"},
      {"500 without SOAP", "http500", 3, 20, "HTTP 500"},
      {"connection dropped", "drop", 3, 20, "The function sendEvent failed with the following error: "},
      {"server fault", "secj", 3, 37, "SECJ0053E"},
      {"four failures: the count starts again", "failfirst:4", 4, 20, "HTTP 503"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.label);
    Sink sink(SinkOptions().withMode(tc.mode));
    Context c(sink.url(), {num("numberRetries", 2), num("retryInterval", 1), str("useDiskCache", "never")});
    ASSERT_NE(c.get(), nullptr) << c.created.all();
    const std::vector<std::string> list = ids("retry", 2);
    Batch b = batchOfIds(list);
    Result r;
    int rc = -9;
    {
      When healed([&] { return sink.stats().requests >= tc.failures; }, [&] { sink.setMode("ok"); });
      rc = velm::sendEvent(c.get(), b.get(), 0, &r);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sink.stats().requests, tc.failures + 1);
    EXPECT_EQ(sink.eventIds(), list);
    // The failure is recorded on the attempt that used up the retries only.
    EXPECT_EQ(r.countOf(tc.message), 1) << r.all();
    EXPECT_NE(r.text(tc.message).find(tc.text), std::string::npos) << r.all();
    const std::string trace = c.traceLog();
    EXPECT_EQ(occurrences(trace, "FLOW: Waiting for 1 seconds before resending the events"), tc.failures);
    EXPECT_EQ(occurrences(trace, "FLOW: cache is disabled, setting count to 0"), 1);
    EXPECT_EQ(occurrences(trace, "FLOW: Resending the events. Retry count is 1"), tc.failures > 3 ? 2 : 1);
    EXPECT_EQ(occurrences(trace, "FLOW: Resending the events. Retry count is 2"), 1);
    EXPECT_EQ(occurrences(trace, "Retry count is 3"), 0);
    EXPECT_EQ(c.get()->stats->retries.load(), static_cast<uint64_t>(tc.failures));
  }
}

TEST(TransportRetries, QueueShutdownEndsTheEndlessResendingWithMinusOne) {
  Sink sink(SinkOptions().withMode("stopped"));
  Context c(sink.url(), {num("numberRetries", 1), num("retryInterval", 3600), str("useDiskCache", "never")});
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  velm::eventQueue queue;
  c.get()->eventQueue = &queue;
  Batch b = batchOfIds(ids("down", 1));
  Result r;
  int rc = -9;
  {
    // The wait of an hour is cut short by the deletion's broadcast.
    When deleting([&] { return c.traceLog().find("FLOW: Waiting for 3600 seconds") != std::string::npos; },
                  [&] {
                    {
                      std::scoped_lock lock(queue.lock);
                      queue.shutDown = 1;
                    }
                    queue.workCond.notify_all();
                  });
    rc = velm::sendEvent(c.get(), b.get(), 1, &r);
  }
  c.get()->eventQueue = nullptr;
  EXPECT_EQ(rc, -1);
  const std::string trace = c.traceLog();
  EXPECT_NE(trace.find("FLOW: received shutDown indication in eventQueue"), std::string::npos);
  EXPECT_NE(trace.find("ERROR: we have event queue shutDown, no disk cache, and cannot send events to the server. "
                       "Returning an error"),
            std::string::npos);
}

// With a cache control block (the disk cache fills it in; here a bare one):
// retries used up mark the server down, and later batches go straight to
// the cache without an attempt.
TEST(TransportCache, RetriesUsedUpMarkTheServerDownAndRouteToTheCache) {
  Sink sink(SinkOptions().withMode("stopped"));
  Context c(sink.url(), {num("numberRetries", 1), num("retryInterval", 1), str("useDiskCache", "auto"),
                         str("diskCachePath", "/tmp/velm-cache-test")});
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  velm::cacheInfo *ci = c.get()->cacheInfo;  // no writer slots: the writer cannot take a batch
  ASSERT_NE(ci, nullptr);
  Batch b = batchOfIds(ids("cache", 2));
  Result r;
  EXPECT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), -1);
  EXPECT_EQ(ci->serverDown.load(), 1);
  EXPECT_EQ(r.countOf(20), 1) << r.all();
  std::string trace = c.traceLog();
  EXPECT_NE(trace.find("FLOW: set cacheInfo->serverDown"), std::string::npos);
  EXPECT_NE(trace.find("EXIT: cache is enabled, cacheEvents = 0, server down"), std::string::npos);
  EXPECT_EQ(occurrences(trace, "FLOW: Waiting for 1 seconds before resending the events"), 2);

  // Server down, cacheEvents set: straight to the cache writer, no request.
  sink.start();
  const long before = sink.stats().requests;
  Result r2;
  const int rc = velm::sendEvent(c.get(), b.get(), 1, &r2);
  EXPECT_EQ(sink.stats().requests, before);
  // What the writer makes of it is the cache's business; a failure is message 48.
  if (rc != 0) {
    EXPECT_EQ(r2.text(48), "DXACC0048E An error occurred while caching the events to the file "
                           "/tmp/velm-cache-test .");
  }
  trace = c.traceLog();
  EXPECT_NE(trace.find("EXIT: rc = "), std::string::npos);

  // buildAndProcEvent routes a batch to the cache while the server is marked down, too.
  ci->serverDown.store(0);
  ci->serverSlow.store(1);
  VELM_AuditEvent *none[] = {nullptr};
  Result r3;
  EXPECT_EQ(velm::buildAndProcEvent(c.get(), none, &r3), 0);
}

TEST(TransportCheck, ServiceCheckCases) {
  struct Case {
    const char *label;
    const char *mode;
    int rc;
    bool message20;
  } cases[] = {
      {"server answers", "ok", 0, false},
      {"caller lacks the role", "secj", -3, false},
      {"unreachable", "stopped", -1, true},
      {"HTTP error without SOAP", "http500", -1, true},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.label);
    Sink sink(SinkOptions().withMode(tc.mode));
    Context c(sink.url());
    ASSERT_NE(c.get(), nullptr) << c.created.all();
    Result r;
    EXPECT_EQ(velm::checkService(c.get(), &r), tc.rc);
    EXPECT_EQ(r.countOf(20), tc.message20 ? 1 : 0) << r.all();
    if (tc.message20) {
      EXPECT_EQ(r.text(20).rfind("DXACC0020E An error occurred while sending events to the audit server. The "
                                 "function checkService failed with the following error: ",
                                 0),
                0u);
    }
    EXPECT_EQ(c.traceLog().find("The service " + sink.url() + " is available...") != std::string::npos,
              tc.rc != -1);
    EXPECT_TRUE(sink.eventIds().empty());
  }
}

TEST(TransportCheck, AnyFaultToTheProbeMeansTheServiceIsThere) {
  ScriptedHttp http({reply(500, fault("soapenv:client", "not a valid event", "<failedevent>1</failedevent>"))});
  Context c("http://127.0.0.1:1/audit");
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  Result r;
  EXPECT_EQ(velm::checkService(c.get(), &r), 0);
  EXPECT_EQ(r.count(), 0) << r.all();
  EXPECT_NE(c.traceLog().find("faultstring: not a valid event"), std::string::npos);
  ASSERT_EQ(http.bodies().size(), 1u);
  EXPECT_NE(http.bodies()[0].find("<event><CommonBaseEvent/></event>"), std::string::npos);
}

TEST(TransportSend, TwoXxWithoutSoapIsSentOtherRepliesAreRetried) {
  // An empty 202 is the one-way answer: sent. A 200 whose body is not a
  // sendEventResponse is not: it is retried like any other failure.
  ScriptedHttp http({reply(200, "<html>proxy login</html>"), reply(202, "")});
  Context c("http://127.0.0.1:1/audit", {num("numberRetries", 3)});
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  Batch b = batchOfIds(ids("empty", 2));
  Result r;
  EXPECT_EQ(velm::sendEvent(c.get(), b.get(), 0, &r), 0);
  EXPECT_EQ(http.bodies().size(), 2u);
  EXPECT_EQ(r.count(), 0) << r.all();
  EXPECT_EQ(c.get()->stats->batchesSent.load(), 1u);
}

TEST(TransportSend, BuildAndProcEventConvertsAndSendsInOrder) {
  Sink sink;
  Context c(sink.url());
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  Result r;
  EXPECT_EQ(velm::buildAndProcEvent(c.get(), nullptr, &r), -1);
  EXPECT_EQ(r.text(9), "DXACC0009E The required parameter 'auditEvents' passed to the function was null.") << r.all();

  std::vector<VELM_AuditEvent *> events;
  const std::vector<std::string> list = ids("conv", 3);
  for (const std::string &id : list) {
    Result e;
    VELM_AuditEvent *ev = VELM_AuditEvent_Create(c.get(), "AUDIT_AUTHZ", &e);
    ASSERT_NE(ev, nullptr) << e.all();
    ASSERT_NE(VELM_AuditEvent_AddStringElement(ev, "globalInstanceId", id.c_str(), 1, &e), nullptr) << e.all();
    events.push_back(ev);
  }
  events.push_back(nullptr);
  Result r2;
  EXPECT_EQ(velm::buildAndProcEvent(c.get(), events.data(), &r2), 0) << r2.all();
  EXPECT_EQ(sink.eventIds(), list);
  EXPECT_EQ(sink.stats().requests, 1);
  for (VELM_AuditEvent *ev : events)
    if (ev != nullptr) {
      Result d;
      VELM_AuditEvent_Delete(ev, &d);
    }
}

TEST(TransportSend, CachedBatchStringsAreResentOrDropped) {
  Sink sink(SinkOptions().withMode("clientfault:2"));
  Context c(sink.url());
  ASSERT_NE(c.get(), nullptr) << c.created.all();
  const std::vector<std::string> list = ids("msg", 3);
  std::string text;
  for (const std::string &id : list) text += eventText(id);
  Result r;
  // The second is rejected: the rest went through, and the record is done.
  EXPECT_EQ(velm::sendMsg(c.get(), static_cast<int>(text.size()), text.c_str(), &r), 0);
  EXPECT_EQ(sink.eventIds(), (std::vector<std::string>{list[0], list[2]}));

  Result bad;
  EXPECT_EQ(velm::sendMsg(c.get(), 5, "<oops", &bad), 0);
  EXPECT_EQ(bad.text(49), "DXACC0049E An error occurred while deserializing dataBuff .") << bad.all();
  EXPECT_NE(c.traceLog().find("ERROR  Failed to deserialize dataBuff"), std::string::npos);
}

TEST(TransportConnections, ReuseKeepsOneConnectionPerSenderOffClosesIt) {
  Sink sink;
  Context runtimes(sink.url());  // the XML and HTTP libraries run while a context lives
  for (bool reuse : {true, false}) {
    SCOPED_TRACE(reuse ? "reuse" : "no reuse");
    velm::CurlHttp http(reuse);
    velm::Emitter emitter(sink.url().c_str(), 1);
    emitter.setTransport(&http);
    Batch b = batchOfIds(ids(reuse ? "keep" : "fresh", 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(emitter.sendEvent(nullptr, b.get()).kind, velm::EmitterOutcome::Sent);
    EXPECT_EQ(http.idleHandles(), reuse ? 1u : 0u);
  }
  EXPECT_EQ(sink.stats().events, 6);
}

TEST(TransportConnections, UnreachableServerGivesTheLibrarysReason) {
  Sink sink(SinkOptions().withMode("stopped"));
  Context runtimes(sink.url());
  velm::CurlHttp http(true);
  velm::HttpRequest request;
  const std::string url = sink.url();
  request.url = url;
  request.body = "x";
  request.timeoutSeconds = 30;
  const velm::HttpResponse response = http.post(request);
  EXPECT_FALSE(response.answered);
  EXPECT_NE(response.error.find("onnect"), std::string::npos) << response.error;
}

}  // namespace
