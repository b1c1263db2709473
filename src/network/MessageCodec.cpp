// Outgoing encoding, receive step and the unanswered-request list.
#include "network/MessageCodec.h"

#include <algorithm>
#include <charconv>
#include <string_view>

// The linear scan keeps one entry per command, so a single reply clears it however often the
// request was repeated.
void UnBackMsgList::Store(const std::string& command, const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : entries_) {
    if (entry.first == command) {
      entry.second = json;
      return;
    }
  }
  entries_.emplace_back(command, json);
}

bool UnBackMsgList::Answer(int eventNumber) {
  // 64-bit so the request before INT_MIN does not wrap around.
  char buf[24];
  // Event 502 looks for the text "501". The match is on characters, so a command stored as "0501"
  // would not be found. to_chars writes no terminator, hence the length taken from its end
  // pointer.
  const std::string_view command(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, int64_t(eventNumber) - 1).ptr - buf));
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == command; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Returns copies made under the lock, so the caller can go through them, and even store again,
// while replies erase entries.
std::vector<std::string> UnBackMsgList::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  texts.reserve(entries_.size());
  for (const auto& entry : entries_) texts.push_back(entry.second);
  return texts;
}

bool UnBackMsgList::Contains(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == command; });
}

size_t UnBackMsgList::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void UnBackMsgList::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

namespace {

FrameDecoder::Settings DecoderSettings(MessageCodec::Transport transport, int maxPayload) {
  FrameDecoder::Settings settings;
  settings.lengthField = transport == MessageCodec::Transport::Tcp ? FrameDecoder::LengthField::Signed
                                                                    : FrameDecoder::LengthField::Unsigned;
  settings.maxPayload = maxPayload;
  return settings;
}

}  // namespace

MessageCodec::MessageCodec(Transport transport, int maxPayload)
    : transport_(transport), decoder_(DecoderSettings(transport, maxPayload)) {}

MessageCodec::Outgoing MessageCodec::Encode(const std::string& json) {
  const std::vector<MsgpackJson::Field> fields = MsgpackJson::TextFields(json);
  // A repeated key was merged by the reader, so at most one "c" is left.
  const auto c = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.key == "c"; });
  if (c == fields.end()) throw CodecError("message has no \"c\"");

  Outgoing out;
  out.command = c->text;
  // Compared as text, so a "c" of 10229 and one of "10229" are both unlisted.
  out.listed = out.command != std::to_string(kUnlistedCommand);
  out.bytes = MsgpackJson::PackStringMap(fields);
  if (transport_ == Transport::Tcp) out.bytes.insert(out.bytes.end(), std::begin(kTcpTerminator), std::end(kTcpTerminator));
  // Stored only once the bytes are complete, so a throw above leaves the list as it was, and
  // before the caller can send them, so even an immediate reply finds its entry.
  if (out.listed) unBackMsg.Store(out.command, json);
  return out;
}

FrameDecoder::Result MessageCodec::Receive(const uint8_t* data, size_t size, const FrameDecoder::FrameHandler& deliver) {
  std::vector<std::pair<int, std::string>> messages;
  FrameDecoder::Result result;
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    // Only collects while the lock is held. Messages gathered before a failed result are still
    // answered and delivered below.
    result = decoder_.Feed(data, size, [&](int event, std::string text) { messages.emplace_back(event, std::move(text)); });
  }
  for (auto& [event, text] : messages) {
    // Answered before delivery: if the handler sends the same command again, its new entry must
    // not be erased by this older reply.
    unBackMsg.Answer(event);
    if (deliver) deliver(event, std::move(text));
  }
  return result;
}

void MessageCodec::ResetDecoder() {
  // Waits for a running Feed to end, but messages that call already collected may still be
  // delivered after the reset.
  std::lock_guard<std::mutex> lock(decoderMutex_);
  decoder_.Reset();
}
