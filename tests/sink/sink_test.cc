// The local audit service (tools/velm-sink) driven through the test helper
// and libcurl: replies, the events file, every fault mode, authentication,
// TLS, and its exit when the parent goes away.
#include "support/sink.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>

namespace {

using velm::test::Sink;
using velm::test::SinkOptions;

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlInit() { curl_global_cleanup(); }
};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::string body;
};

struct ClientTls {
  std::string ca;  // empty: no verification at all
  std::string cert, key;
};

size_t collect(char *data, size_t size, size_t n, void *out) {
  static_cast<std::string *>(out)->append(data, size * n);
  return size * n;
}

// One POST on the given handle (reused handles keep their connection).
Reply post(CURL *curl, const std::string &url, const std::string &body, const ClientTls &tls = {},
           const std::string &userPassword = {}) {
  static CurlInit init;
  Reply r;
  curl_slist *headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, "SOAPAction: \"\"");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!userPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.c_str());
  }
  if (tls.ca.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CAINFO, tls.ca.c_str());
  }
  if (!tls.cert.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSLCERT, tls.cert.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLKEY, tls.key.c_str());
  }
  r.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  char *type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (type != nullptr) r.contentType = type;
  curl_slist_free_all(headers);
  return r;
}

Reply post(const std::string &url, const std::string &body, const ClientTls &tls = {},
           const std::string &userPassword = {}) {
  static CurlInit init;
  CURL *curl = curl_easy_init();
  Reply r = post(curl, url, body, tls, userPassword);
  curl_easy_cleanup(curl);
  return r;
}

std::string cbe(const std::string &id, const std::string &inner = "") {
  return R"(<CommonBaseEvent creationTime="2026-12-10T16:00:00.000Z" globalInstanceId=")" + id +
         R"(" version="1.0.1">)" + inner + "</CommonBaseEvent>";
}

std::string envelope(const std::vector<std::string> &events) {
  std::string body = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                     R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/">)"
                     R"(<soapenv:Body><ns1:sendEvent xmlns:ns1="urn:kto:velm:10">)";
  for (const std::string &e : events) body += "<ns1:event>" + e + "</ns1:event>";
  return body + "</ns1:sendEvent></soapenv:Body></soapenv:Envelope>";
}

std::vector<std::string> batch(const std::string &prefix, int n) {
  std::vector<std::string> events;
  for (int i = 1; i <= n; ++i) events.push_back(cbe(prefix + std::to_string(i)));
  return events;
}

constexpr char kSuccess[] = R"(<sendEventResponse xmlns="urn:kto:velm:10"/>)";

TEST(SinkTest, AcceptsBatchAndRecordsEachEventOnOneLine) {
  Sink sink;
  std::vector<std::string> events = {cbe("id-1"), cbe("id-2", "\n  <situation categoryName=\"x\"/>\r\n"),
                                     cbe("id-3")};
  Reply r = post(sink.url(), envelope(events));
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/xml; charset=utf-8");
  EXPECT_NE(r.body.find(kSuccess), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("http://schemas.xmlsoap.org/soap/envelope/"), std::string::npos);

  auto got = sink.events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(sink.eventIds(), (std::vector<std::string>{"id-1", "id-2", "id-3"}));
  EXPECT_EQ(got[0].xml, events[0]);  // as sent
  EXPECT_EQ(got[1].xml, cbe("id-2", "   <situation categoryName=\"x\"/>  "));
  auto s = sink.stats();
  EXPECT_EQ(s.requests, 1);
  EXPECT_EQ(s.events, 3);
  EXPECT_EQ(s.mode, "ok");
}

TEST(SinkTest, ProbeGetsSuccessAndIsNotRecorded) {
  Sink sink;
  Reply r = post(sink.url(), envelope({"<CommonBaseEvent/>"}));
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(kSuccess), std::string::npos);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_EQ(sink.stats().probes, 1);

  // A denied caller is told so on the probe too.
  sink.setMode("secj");
  r = post(sink.url(), envelope({"<CommonBaseEvent/>"}));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("SECJ0053E"), std::string::npos) << r.body;
}

// Fast acceptance counts the event elements and keeps nothing.
TEST(SinkTest, FastAcceptanceCountsEventsWithoutParsingOrRecording) {
  Sink sink(SinkOptions().withArgs({"--fast"}));
  Reply r = post(sink.url(), envelope(batch("f", 3)));
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(kSuccess), std::string::npos) << r.body;
  // The library's own form, without a prefix.
  std::string plain = envelope(batch("g", 2));
  for (std::string::size_type at; (at = plain.find("ns1:event")) != std::string::npos;) plain.erase(at, 4);
  EXPECT_EQ(post(sink.url(), plain).status, 200);
  EXPECT_EQ(post(sink.url(), envelope({"<CommonBaseEvent/>"})).status, 200);
  EXPECT_EQ(post(sink.url(), "<notSoap/>").status, 500);
  EXPECT_TRUE(sink.events().empty());
  const auto s = sink.stats();
  EXPECT_EQ(s.events, 5);
  EXPECT_EQ(s.probes, 1);
  EXPECT_EQ(s.malformed, 1);
}

TEST(SinkTest, ReplyModes) {
  struct Case {
    std::string mode;
    int events;
    long status;
    std::vector<std::string> bodyHas;
    std::size_t recorded;
  };
  const Case cases[] = {
      {"ok", 2, 200, {kSuccess}, 2},
      {"http500", 2, 500, {}, 0},
      {"clientfault:3", 5, 500, {"<faultcode>soapenv:client</faultcode>", "<failedevent>3</failedevent>"}, 0},
      // Events resent one by one after a rejected batch go through.
      {"clientfault:3", 1, 200, {kSuccess}, 1},
      {"clientfault-all:3",
       4,
       500,
       {"<faultcode>soapenv:client</faultcode>", "<failedevent>3</failedevent>"},
       0},
      {"clientfault-all:3", 1, 500, {"<failedevent>1</failedevent>"}, 0},
      {"secj", 2, 500, {"<faultstring>SECJ0053E"}, 0},
      {"slow:50", 2, 200, {kSuccess}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode + " with " + std::to_string(c.events) + " events");
    Sink sink(SinkOptions().withMode(c.mode));
    Reply r = post(sink.url(), envelope(batch("e", c.events)));
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, c.status);
    for (const std::string &s : c.bodyHas) EXPECT_NE(r.body.find(s), std::string::npos) << r.body;
    if (c.mode == "http500") {
      EXPECT_EQ(r.body.find("Envelope"), std::string::npos) << "no SOAP body expected";
    }
    EXPECT_EQ(sink.events().size(), c.recorded);
    EXPECT_EQ(sink.stats().events, static_cast<long>(c.recorded));
  }
}

TEST(SinkTest, ModesSwitchWhileRunning) {
  Sink sink;
  sink.setMode("http500");
  EXPECT_EQ(post(sink.url(), envelope(batch("a", 1))).status, 500);
  sink.setMode("clientfault 2");  // the other spellings of an argument
  EXPECT_NE(post(sink.url(), envelope(batch("b", 3))).body.find("<failedevent>2</failedevent>"),
            std::string::npos);
  sink.setMode("ok");
  EXPECT_EQ(post(sink.url(), envelope(batch("c", 1))).status, 200);
  EXPECT_EQ(sink.eventIds(), std::vector<std::string>{"c1"});

  for (const char *bad : {"bogus", "clientfault:0", "slow:-1", "slow:x", "ok:3", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sink.setMode(bad), std::runtime_error);
  }
  EXPECT_EQ(sink.stats().mode, "ok");
}

TEST(SinkTest, FailFirstFailsThatManyThenAccepts) {
  Sink sink;
  sink.setMode("failfirst:2");
  EXPECT_EQ(post(sink.url(), envelope(batch("a", 1))).status, 503);
  EXPECT_EQ(post(sink.url(), envelope(batch("b", 1))).status, 503);
  EXPECT_EQ(post(sink.url(), envelope(batch("c", 1))).status, 200);
  EXPECT_EQ(sink.eventIds(), std::vector<std::string>{"c1"});
  auto s = sink.stats();
  EXPECT_EQ(s.errors, 2);
  EXPECT_EQ(s.mode, "ok");
}

TEST(SinkTest, DropClosesWithoutReply) {
  Sink sink(SinkOptions().withMode("drop"));
  Reply r = post(sink.url(), envelope(batch("a", 2)));
  EXPECT_EQ(r.code, CURLE_GOT_NOTHING) << curl_easy_strerror(r.code);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_GE(sink.stats().drops, 1);
}

// Success would tell the client its events are safe; they are not when the
// file cannot take them.
TEST(SinkTest, EventsThatCannotBeWrittenGetNoReply) {
  Sink sink(SinkOptions().withArgs({"--events", "/dev/full"}));
  Reply r = post(sink.url(), envelope(batch("a", 2)));
  EXPECT_EQ(r.code, CURLE_GOT_NOTHING) << curl_easy_strerror(r.code);
  auto s = sink.stats();
  EXPECT_EQ(s.events, 0);
  EXPECT_EQ(s.drops, 1);
  // The probe writes nothing and is still answered.
  EXPECT_EQ(post(sink.url(), envelope({"<CommonBaseEvent/>"})).status, 200);
}

TEST(SinkTest, StoppedRefusesConnectionsThenServesOnTheSamePort) {
  Sink sink;
  CURL *curl = curl_easy_init();
  ASSERT_EQ(post(curl, sink.url(), envelope(batch("a", 1))).status, 200);
  sink.stop();
  // Both the kept-alive connection and new ones fail.
  Reply r = post(curl, sink.url(), envelope(batch("b", 1)));
  EXPECT_NE(r.code, CURLE_OK);
  r = post(sink.url(), envelope(batch("c", 1)));
  EXPECT_EQ(r.code, CURLE_COULDNT_CONNECT) << curl_easy_strerror(r.code);
  EXPECT_EQ(sink.stats().mode, "stopped");

  sink.start();
  EXPECT_EQ(post(curl, sink.url(), envelope(batch("d", 1))).status, 200);
  curl_easy_cleanup(curl);
  EXPECT_EQ(sink.eventIds(), (std::vector<std::string>{"a1", "d1"}));
}

TEST(SinkTest, StartsStopped) {
  Sink sink(SinkOptions().withMode("stopped"));
  EXPECT_EQ(post(sink.url(), envelope(batch("a", 1))).code, CURLE_COULDNT_CONNECT);
  sink.start();
  EXPECT_EQ(post(sink.url(), envelope(batch("b", 1))).status, 200);
}

TEST(SinkTest, MalformedRequestsGetServerFaultAndRecordNothing) {
  const std::string ns = R"(xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/")";
  const std::string bodies[] = {
      "not xml at all",
      envelope({cbe("x")}).substr(0, 120),
      R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "boom">]><soapenv:Envelope )" + ns +
          R"(><soapenv:Body><sendEvent xmlns="urn:kto:velm:10"><event>&e;</event></sendEvent></soapenv:Body></soapenv:Envelope>)",
      "<soapenv:Envelope " + ns + "><soapenv:Body><sendEvent xmlns=\"urn:other\"><event>" + cbe("x") +
          "</event></sendEvent></soapenv:Body></soapenv:Envelope>",
      "<soapenv:Envelope " + ns + "><sendEvent xmlns=\"urn:kto:velm:10\"/></soapenv:Envelope>",
      envelope({"<other/>"}),
      envelope({cbe("x") + cbe("y")}),
  };
  Sink sink;
  for (const std::string &body : bodies) {
    SCOPED_TRACE(body);
    Reply r = post(sink.url(), body);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("<faultcode>soapenv:Server</faultcode>"), std::string::npos) << r.body;
  }
  EXPECT_TRUE(sink.events().empty());
  EXPECT_EQ(sink.stats().malformed, static_cast<long>(std::size(bodies)));
}

TEST(SinkTest, EventTextIsKeptAsSent) {
  // Prefixes, comments, CDATA holding markup and entities in attributes.
  Sink sink;
  const std::string tricky =
      R"(<cbe:CommonBaseEvent xmlns:cbe="urn:x" globalInstanceId="a&amp;b" m='>'>)"
      R"(<!-- </ns1:event> --><d><![CDATA[</ns1:event><x>]]></d></cbe:CommonBaseEvent>)";
  ASSERT_EQ(post(sink.url(), envelope({tricky, cbe("plain")})).status, 200);
  auto got = sink.events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].globalInstanceId, "a&b");
  EXPECT_EQ(got[0].xml, tricky);
  EXPECT_EQ(got[1].xml, cbe("plain"));
}

TEST(SinkTest, ConcurrentRequestsKeepTheirEventsTogether) {
  Sink sink;
  constexpr int kThreads = 6, kRequests = 20, kPerRequest = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CURL *curl = curl_easy_init();
      for (int r = 0; r < kRequests; ++r)
        EXPECT_EQ(post(curl, sink.url(),
                       envelope(batch(std::to_string(t) + "-" + std::to_string(r) + "-", kPerRequest)))
                      .status,
                  200);
      curl_easy_cleanup(curl);
    });
  }
  for (auto &th : threads) th.join();
  auto ids = sink.eventIds();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kRequests * kPerRequest));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); i += kPerRequest) {
    std::string prefix = ids[i].substr(0, ids[i].size() - 1);
    for (int k = 0; k < kPerRequest; ++k) EXPECT_EQ(ids[i + k], prefix + std::to_string(k + 1));
  }
  for (const auto &e : sink.events()) EXPECT_EQ(e.xml, cbe(e.globalInstanceId));
}

TEST(SinkTest, LastRequestShowsHeadersAndBody) {
  Sink sink(SinkOptions().withAuth("auditor", "s3cret:x"));
  std::string body = envelope(batch("w", 2));
  ASSERT_EQ(post(sink.url(), body, {}, "auditor:s3cret:x").status, 200);
  std::string raw = sink.lastRequest();
  EXPECT_EQ(raw.rfind("POST /velmws/services/Emitter HTTP/1.1\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nSOAPAction: \"\"\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\nAuthorization: Basic YXVkaXRvcjpzM2NyZXQ6eA==\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("REMOTE_ADDR"), std::string::npos);
  ASSERT_GE(raw.size(), body.size());
  EXPECT_EQ(raw.substr(raw.size() - body.size()), body);
  EXPECT_EQ(raw.substr(raw.size() - body.size() - 4, 4), "\r\n\r\n");
}

TEST(SinkTest, BasicAuthentication) {
  Sink sink(SinkOptions().withAuth("auditor", "pw"));
  struct Case {
    std::string credentials;
    long status;
  };
  const Case cases[] = {{"", 401}, {"auditor:wrong", 401}, {"other:pw", 401}, {"auditor:pw", 200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.credentials);
    Reply r = post(sink.url(), envelope(batch(c.credentials + "-", 1)), {}, c.credentials);
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(sink.eventIds(), std::vector<std::string>{"auditor:pw-1"});
  EXPECT_EQ(sink.stats().unauthorized, 3);
}

TEST(SinkTest, Https) {
  const auto &certs = velm::test::testCerts();
  const ClientTls trusted{certs.ca(), "", ""};
  const ClientTls withClient{certs.ca(), certs.clientCert(), certs.clientKey()};
  const ClientTls wrongCa{certs.file("wrong-ca.pem"), "", ""};
  struct Case {
    std::string name;
    SinkOptions options;
    ClientTls client;
    bool delivered;
  };
  const Case cases[] = {
      {"trusted server", SinkOptions().withHttps(), trusted, true},
      {"server from an unknown CA", SinkOptions().withHttps(), wrongCa, false},
      {"certificate for another host", SinkOptions().withOtherHostCert(), trusted, false},
      {"client certificate required and given", SinkOptions().withClientCertRequired(), withClient, true},
      {"client certificate required, none given", SinkOptions().withClientCertRequired(), trusted, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink(c.options);
    EXPECT_EQ(sink.url().rfind("https://127.0.0.1:", 0), 0u);
    Reply r = post(sink.url(), envelope(batch("s", 1)), c.client);
    if (c.delivered) {
      EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(sink.eventIds(), std::vector<std::string>{"s1"});
    } else {
      EXPECT_NE(r.code, CURLE_OK);
      EXPECT_TRUE(sink.events().empty());
    }
  }
}

// The test stores open with OpenSSL 3 defaults and hold what their names say.
TEST(SinkTest, CertificateScriptMakesUsableStores) {
  const auto &certs = velm::test::testCerts();
  struct Case {
    std::string store;
    bool hasKey;
    std::string caSubject;
  };
  const Case cases[] = {{certs.store(), true, "velm test CA"},
                        {certs.caOnlyStore(), false, "velm test CA"},
                        {certs.wrongCaStore(), false, "velm unrelated CA"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.store);
    FILE *f = std::fopen(c.store.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PKCS12 *p12 = d2i_PKCS12_fp(f, nullptr);
    std::fclose(f);
    ASSERT_NE(p12, nullptr);
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *cas = nullptr;
    ASSERT_EQ(PKCS12_parse(p12, certs.password().c_str(), &key, &cert, &cas), 1);
    EXPECT_EQ(key != nullptr, c.hasKey);
    EXPECT_EQ(cert != nullptr, c.hasKey);
    std::vector<std::string> subjects;
    for (int i = 0; cas != nullptr && i < sk_X509_num(cas); ++i) {
      char name[256];
      X509_NAME_oneline(X509_get_subject_name(sk_X509_value(cas, i)), name, sizeof name);
      subjects.push_back(name);
    }
    if (cert != nullptr) {
      char name[256];
      X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
      // An identity-less store may list its one certificate either way.
      if (!c.hasKey) subjects.push_back(name);
    }
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_NE(subjects[0].find(c.caSubject), std::string::npos) << subjects[0];
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(cas, X509_free);
    PKCS12_free(p12);
  }

  // A second run without any environment leaves a complete set alone.
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(certs.store().c_str(), &before), 0);
  pid_t pid = velm::test::sink_detail::spawn(
      {"/usr/bin/env", "-i", "/bin/bash", std::string(VELM_SOURCE_DIR) + "/tools/make-test-certs.sh",
       certs.dir()},
      -1, -1);
  int status = 0;
  ASSERT_TRUE(velm::test::sink_detail::reap(pid, std::chrono::minutes(2), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(stat(certs.store().c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// The service port is shared with the socket that holds it while stopped;
// that must not let a second sink on the same port start unnoticed.
TEST(SinkTest, RefusesAPortInUse) {
  Sink first;
  for (const char *option : {"--port", "--control-port"}) {
    SCOPED_TRACE(option);
    int port = std::string(option) == "--port" ? first.port() : first.controlPort();
    pid_t pid = velm::test::sink_detail::spawn(
        {VELM_SINK_PATH, option, std::to_string(port), "--ignore-stdin", "--exit-after", "60"}, -1, -1);
    int status = 0;
    bool exited = velm::test::sink_detail::reap(pid, std::chrono::seconds(30), &status);
    if (!exited) {
      kill(pid, SIGKILL);
      velm::test::sink_detail::reap(pid, std::chrono::seconds(30));
    }
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// The sink must not outlive a test process that dies, nor ignore SIGTERM,
// nor run past its --exit-after.
TEST(SinkTest, ExitsWhenStdinClosesOnSigtermOrAfterItsTime) {
  using velm::test::sink_detail::Fd;
  enum class How { stdinClosed, sigterm, exitAfter };
  for (How how : {How::stdinClosed, How::sigterm, How::exitAfter}) {
    SCOPED_TRACE(static_cast<int>(how));
    Fd inRead, inWrite, outRead, outWrite;
    velm::test::sink_detail::makePipe(inRead, inWrite);
    velm::test::sink_detail::makePipe(outRead, outWrite);
    std::vector<std::string> args = {VELM_SINK_PATH};
    if (how == How::exitAfter) args.insert(args.end(), {"--exit-after", "1"});
    pid_t pid = velm::test::sink_detail::spawn(args, inRead.get(), outWrite.get());
    inRead.reset();
    outWrite.reset();
    // Once it printed its ports it is serving.
    std::string out;
    char buf[64];
    while (out.find("control ") == std::string::npos) {
      ssize_t n = read(outRead.get(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(out.rfind("port ", 0), 0u) << out;
    if (how == How::sigterm) kill(pid, SIGTERM);
    if (how == How::stdinClosed) inWrite.reset();
    int status = 0;
    bool exited = velm::test::sink_detail::reap(pid, std::chrono::seconds(30), &status);
    if (!exited) {
      kill(pid, SIGKILL);
      velm::test::sink_detail::reap(pid, std::chrono::seconds(30));
    }
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
