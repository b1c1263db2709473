// The stand-in of the machine-translation service for `velmor serve`: it
// answers GET /language/translate/v2?q=&target=&source=&key=&cid= with the
// service's JSON shape, {"data": {"translations": [{"translatedText": T}]}},
// translating by a small table; a text it does not know comes back tagged
// with the target language ("[fr] hello there"). Plain HTTP, or TLS with a
// certificate and key in PEM files.
//
// The service key is a secret: it is compared and forgotten. Recorded and
// logged request targets carry the query with the key's value left out
// ("&key=&cid="), and no answer repeats it.
//
// httplib stays inside TranslateServer.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tools {

class FaultSet;

struct TranslateServiceOptions {
  std::string bind = "127.0.0.1";
  std::string urlHost = "127.0.0.1";  // the host part of url(): loopback for a wildcard bind, [v6]
  int port = 0;                       // 0: the kernel chooses
  std::string certFile;               // PEM certificate (chain) and its key: both for TLS,
  std::string keyFile;                // neither for plain HTTP
  std::string apiKey;                 // not empty: a request with another key is answered 403
  // Faults by path (host "translate"): statusNNN, garbage (JSON without a translation).
  std::function<std::shared_ptr<const FaultSet>()> faults;
  // Each request answered: method, target with the key's value left out, status, fault ("" for none).
  std::function<void(const std::string& method, const std::string& target, int status, const std::string& fault)>
      onRequest;
};

// One translation request as the service read it (decoded values; the key only as given or not).
struct TranslateServiceRequest {
  std::string target;  // path and query as sent, the key's value left out
  std::vector<std::string> parameters;  // the query's parameter names in the order sent
  std::string q, targetLanguage, sourceLanguage, cid;
  bool keyGiven = false;
  int status = 0;
};

class TranslateService {
 public:
  TranslateService();
  ~TranslateService();
  TranslateService(const TranslateService&) = delete;
  TranslateService& operator=(const TranslateService&) = delete;

  // False (and `error`) when the port cannot be bound or the certificate
  // or key cannot be loaded; nothing is left running then.
  bool start(const TranslateServiceOptions& options, std::string* error = nullptr);
  void stop();
  bool running() const;
  int port() const;
  bool tls() const;
  // "http://127.0.0.1:P" or "https://127.0.0.1:P".
  std::string url() const;
  std::vector<TranslateServiceRequest> requests() const;

  // The table: the translation of `text` into `target`, or the text tagged.
  static std::string Translation(const std::string& text, const std::string& target);
  // `target` (path and query) with the value of the query parameter "key" left out.
  static std::string WithoutKey(const std::string& target);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tools
