#include "src/engine/page_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cef_layer {
namespace engine {

namespace {

// A frame: u32 payload size (little-endian), u32 zero, the payload (a
// serialised "(smv)": name, parameters), zeros up to a multiple of 8, so
// that every payload starts 8-aligned and GLib reads it in place.
const size_t kHeaderBytes = 8;
const char kFrameType[] = "(smv)";
// The pause frame's name; its parameters are "(u)", the pause's number.
const char kPauseName[] = "cef-layer.channel-pause";

// How much one wake-up reads before it delivers: the UI thread turns
// between two such slices even while a page floods it.
const size_t kReadSlice = 4u << 20;
const size_t kReadChunk = 64u * 1024;

// What a source's callback returns: whether the source being dispatched is
// still the one the channel watches with.
gboolean StillWatched(guint watched) {
  return watched == g_source_get_id(g_main_current_source()) ? G_SOURCE_CONTINUE
                                                             : G_SOURCE_REMOVE;
}

size_t Padded(size_t bytes) {
  return (bytes + 7) & ~static_cast<size_t>(7);
}

void PutU32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t GetU32(const char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

}  // namespace

bool PageChannel::MakePair(int* ours, int* theirs) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0,
                 pair) != 0) {
    return false;
  }
  *ours = pair[0];
  *theirs = pair[1];
  return true;
}

std::shared_ptr<PageChannel> PageChannel::Open(int fd, Receiver receive) {
  std::shared_ptr<PageChannel> channel(new PageChannel(fd, std::move(receive)));
  if (channel->fd_ >= 0)
    channel->WatchInput(true);
  return channel;
}

PageChannel::PageChannel(int fd, Receiver receive)
    : fd_(fd), receive_(std::move(receive)) {
  if (fd_ < 0)
    return;
  // A received descriptor may come blocking; ours never blocks its thread.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(fd_, F_SETFD, FD_CLOEXEC) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

PageChannel::~PageChannel() {
  Close();
}

bool PageChannel::open() const {
  std::lock_guard<std::mutex> lock(send_mutex_);
  return fd_ >= 0 && !broken_;
}

void PageChannel::Close() {
  WatchInput(false);
  std::lock_guard<std::mutex> lock(send_mutex_);
  WatchOutput(false);
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  out_.clear();
  out_start_ = 0;
}

bool PageChannel::Send(const char* name, GVariant* parameters) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  bool appended = false;
  AppendLocked(name, parameters, &appended);
  if (appended)
    FlushLocked();
  return appended && !broken_;
}

uint32_t PageChannel::SendPause() {
  std::lock_guard<std::mutex> lock(send_mutex_);
  const uint32_t number = ++pauses_sent_;
  bool appended = false;
  AppendLocked(kPauseName, g_variant_new("(u)", number), &appended);
  if (appended)
    FlushLocked();
  return number;
}

void PageChannel::AppendLocked(const char* name,
                               GVariant* parameters,
                               bool* appended) {
  GVariant* frame =
      g_variant_ref_sink(g_variant_new(kFrameType, name, parameters));
  const size_t size = g_variant_get_size(frame);
  *appended = fd_ >= 0 && !broken_ && size <= kMaxFrameBytes;
  if (*appended) {
    // Nothing left behind to keep: start the buffer over.
    if (out_start_ == out_.size()) {
      out_.clear();
      out_start_ = 0;
    }
    const size_t at = out_.size();
    out_.resize(at + kHeaderBytes + Padded(size), '\0');
    PutU32(&out_[at], static_cast<uint32_t>(size));
    g_variant_store(frame, &out_[at + kHeaderBytes]);
  }
  g_variant_unref(frame);
}

void PageChannel::Resume(uint32_t number) {
  if (number > resumed_up_to_)
    resumed_up_to_ = number;
  if (held_at_ && held_at_ <= resumed_up_to_) {
    held_at_ = 0;
    WatchInput(fd_ >= 0);
    Drain();
  }
}

void PageChannel::Drain() {
  if (draining_ || fd_ < 0)
    return;
  // A delivery may drop the owner's reference.
  std::shared_ptr<PageChannel> self = shared_from_this();
  draining_ = true;
  // What was read before a pause goes first; then what the socket holds.
  DeliverFrames();
  if (fd_ >= 0 && !held_at_) {
    const bool more = ReadSome();
    DeliverFrames();
    if (!more)
      Close();
  }
  draining_ = false;
}

bool PageChannel::ReadSome() {
  // Undelivered bytes move to the front; the buffer keeps its size.
  if (in_start_ > 0) {
    std::memmove(in_.data(), in_.data() + in_start_, in_end_ - in_start_);
    in_end_ -= in_start_;
    in_start_ = 0;
  }
  size_t taken = 0;
  while (taken < kReadSlice) {
    size_t want = kReadChunk;
    // A large frame is read in one go once its size is known, a slice at
    // most: a size alone reserves nothing.
    if (in_end_ >= kHeaderBytes) {
      const size_t frame = kHeaderBytes + Padded(GetU32(in_.data()));
      if (frame > in_end_)
        want = std::min(std::max(want, frame - in_end_), kReadSlice);
    }
    if (in_.size() - in_end_ < want)
      in_.resize(in_end_ + want);
    const ssize_t got = read(fd_, in_.data() + in_end_, in_.size() - in_end_);
    if (got > 0) {
      in_end_ += static_cast<size_t>(got);
      taken += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

void PageChannel::DeliverFrames() {
  while (fd_ >= 0 && !held_at_) {
    const size_t available = in_end_ - in_start_;
    if (available < kHeaderBytes)
      return;
    const char* header = in_.data() + in_start_;
    const size_t size = GetU32(header);
    if (size > kMaxFrameBytes || GetU32(header + 4) != 0) {
      std::fprintf(stderr, "cef_layer: page channel: malformed frame\n");
      Close();
      return;
    }
    const size_t whole = kHeaderBytes + Padded(size);
    if (available < whole)
      return;
    // In place: the bytes stay put until this frame is done with.
    GVariant* frame = g_variant_ref_sink(g_variant_new_from_data(
        G_VARIANT_TYPE(kFrameType), header + kHeaderBytes, size, FALSE,
        nullptr, nullptr));
    in_start_ += whole;
    const char* name = nullptr;
    GVariant* parameters = nullptr;
    g_variant_get(frame, "(&smv)", &name, &parameters);
    if (g_strcmp0(name, kPauseName) == 0) {
      guint32 number = 0;
      if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
        g_variant_get(parameters, "(u)", &number);
      if (number > resumed_up_to_) {
        held_at_ = number;
        // Nothing is read while held, or the ready socket would spin.
        WatchInput(false);
      }
    } else if (receive_) {
      receive_(name, parameters);
    }
    if (parameters)
      g_variant_unref(parameters);
    g_variant_unref(frame);
  }
}

void PageChannel::FlushLocked() {
  while (fd_ >= 0 && !broken_ && out_start_ < out_.size()) {
    const ssize_t sent = send(fd_, out_.data() + out_start_,
                              out_.size() - out_start_, MSG_NOSIGNAL);
    if (sent > 0) {
      out_start_ += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WatchOutput(true);
      return;
    }
    // The peer is gone; the reading side closes on its end.
    broken_ = true;
  }
  WatchOutput(false);
  out_.clear();
  out_start_ = 0;
}

void PageChannel::WatchInput(bool watch) {
  if (watch && !read_source_ && fd_ >= 0) {
    read_source_ = g_unix_fd_add(
        fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        &PageChannel::OnReadable, this);
  } else if (!watch && read_source_) {
    g_source_remove(read_source_);
    read_source_ = 0;
  }
}

// Under |send_mutex_|; GLib takes sources from any thread.
void PageChannel::WatchOutput(bool watch) {
  if (watch && !write_source_ && fd_ >= 0) {
    write_source_ = g_unix_fd_add(
        fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
        &PageChannel::OnWritable, this);
  } else if (!watch && write_source_) {
    g_source_remove(write_source_);
    write_source_ = 0;
  }
}

gboolean PageChannel::OnReadable(gint, GIOCondition, gpointer data) {
  auto* channel = static_cast<PageChannel*>(data);
  std::shared_ptr<PageChannel> self = channel->shared_from_this();
  channel->Drain();
  // Drain may have removed this source (and added another).
  return StillWatched(channel->read_source_);
}

gboolean PageChannel::OnWritable(gint, GIOCondition, gpointer data) {
  auto* channel = static_cast<PageChannel*>(data);
  std::shared_ptr<PageChannel> self = channel->shared_from_this();
  std::lock_guard<std::mutex> lock(channel->send_mutex_);
  channel->FlushLocked();
  // Any thread may have removed this source (and added another).
  return StillWatched(channel->write_source_);
}

}  // namespace engine
}  // namespace cef_layer
