#include "CaptureRtsp.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string HeaderOf(const std::string& message, const std::string& lowerName) {
  size_t at = 0;
  while ((at = message.find('\n', at)) != std::string::npos) {
    ++at;
    const size_t colon = message.find(':', at);
    const size_t end = message.find('\n', at);
    if (colon == std::string::npos || colon > end) continue;
    std::string name = message.substr(at, colon - at);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != lowerName) continue;
    std::string value = message.substr(colon + 1, end - colon - 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return {};
}

// The message without its Authorization lines.
std::string WithoutCredentials(const std::string& message) {
  std::string out;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    end = end == std::string::npos ? message.size() : end + 1;
    std::string line = message.substr(at, end - at);
    std::string lower = line.substr(0, 14);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "authorization:") out += line;
    at = end;
  }
  return out;
}

}  // namespace

std::string WithoutUserInfo(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t pathStart = url.find('/', hostStart);
  const size_t at = url.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

void RtspSessionRecorder::FromClient(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_client.append(data, size);
  Split(m_client, true);
}

void RtspSessionRecorder::FromCamera(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_camera.append(data, size);
  Split(m_camera, false);
}

void RtspSessionRecorder::Fail(const std::string& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_session.failure.empty()) m_session.failure = failure;
}

CapturedRtspSession RtspSessionRecorder::Take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::move(m_session);
}

void RtspSessionRecorder::Split(std::string& buffer, bool fromClient) {
  size_t used = 0;
  while (used < buffer.size()) {
    if (buffer[used] == '$') {
      if (buffer.size() - used < 4) break;
      const size_t length =
          (static_cast<unsigned char>(buffer[used + 2]) << 8) | static_cast<unsigned char>(buffer[used + 3]);
      if (buffer.size() - used < 4 + length) break;
      if (!fromClient && !m_mediaDone) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_mediaStarted) {
          m_mediaStarted = true;
          m_mediaStart = now;
        }
        // A recording played back is a span that ends by itself (with the camera's BYE): all of it is kept.
        const bool playback = m_session.range.rfind("clock=", 0) == 0;
        if ((!playback && now - m_mediaStart > kMediaLength) || m_session.media.size() + 4 + length > kMaxMediaBytes) {
          m_mediaDone = true;
        } else {
          m_session.media.append(buffer, used, 4 + length);
        }
      }
      used += 4 + length;
      continue;
    }
    const size_t headEnd = buffer.find("\r\n\r\n", used);
    if (headEnd == std::string::npos) {
      if (buffer.size() - used > 65536) used = buffer.size();  // not RTSP; nothing to keep
      break;
    }
    const std::string head = buffer.substr(used, headEnd + 4 - used);
    const size_t length = std::strtoul(HeaderOf(head, "content-length").c_str(), nullptr, 10);
    if (buffer.size() - (headEnd + 4) < length) break;
    Message(buffer.substr(used, headEnd + 4 + length - used), fromClient);
    used = headEnd + 4 + length;
  }
  buffer.erase(0, used);
}

void RtspSessionRecorder::Message(std::string message, bool fromClient) {
  if (fromClient) {
    // "DESCRIBE rtsp://user:pass@host:554/axis-media/media.amp?x RTSP/1.0"
    const size_t first = message.find(' ');
    const size_t second = message.find(' ', first + 1);
    if (first != std::string::npos && second != std::string::npos) {
      const std::string url = WithoutUserInfo(message.substr(first + 1, second - first - 1));
      message = message.substr(0, first + 1) + url + message.substr(second);
      const std::string method = message.substr(0, first);
      if (m_session.url.empty() || method == "DESCRIBE") {
        const size_t path = url.find('/', url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
        if (method == "DESCRIBE" || m_session.url.empty())
          m_session.url = path == std::string::npos ? url : url.substr(path);
      }
      if (method == "PLAY" && m_session.range.empty()) m_session.range = HeaderOf(message, "range");
    }
    message = WithoutCredentials(message);
  }
  m_session.messages.emplace_back(fromClient ? "C" : "S", std::move(message));
}
