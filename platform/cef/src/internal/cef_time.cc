// Conversions of cef_time_t (UTC, broken down) to and from time_t and
// seconds since the epoch.
#include "include/internal/cef_time.h"

#include <math.h>
#include <string.h>
#include <sys/time.h>

namespace {

bool IsUnset(const cef_time_t* t) {
  static const cef_time_t kZero = {};
  return memcmp(t, &kZero, sizeof(kZero)) == 0;
}

bool IsPlausible(const cef_time_t* t) {
  return t->month >= 1 && t->month <= 12 && t->day_of_month >= 1 &&
         t->day_of_month <= 31 && t->hour >= 0 && t->hour <= 23 &&
         t->minute >= 0 && t->minute <= 59 && t->second >= 0 &&
         t->second <= 60 && t->millisecond >= 0 && t->millisecond <= 999;
}

// Whole seconds (floor) and milliseconds of |t|; false for invalid fields.
bool ToSeconds(const cef_time_t* t, time_t* seconds) {
  if (!IsPlausible(t))
    return false;
  struct tm parts = {};
  parts.tm_year = t->year - 1900;
  parts.tm_mon = t->month - 1;
  parts.tm_mday = t->day_of_month;
  parts.tm_hour = t->hour;
  parts.tm_min = t->minute;
  parts.tm_sec = t->second;
  *seconds = timegm(&parts);
  return true;
}

bool FromSeconds(time_t seconds, int millisecond, cef_time_t* out) {
  struct tm parts;
  if (!gmtime_r(&seconds, &parts))
    return false;
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day_of_week = parts.tm_wday;
  out->day_of_month = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->millisecond = millisecond;
  return true;
}

}  // namespace

int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  if (!cef_time || !time)
    return 0;
  return ToSeconds(cef_time, time) ? 1 : 0;
}

int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  return FromSeconds(time, 0, cef_time) ? 1 : 0;
}

int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  if (!cef_time || !time)
    return 0;
  if (IsUnset(cef_time)) {
    *time = 0;
    return 1;
  }
  time_t seconds = 0;
  if (!ToSeconds(cef_time, &seconds))
    return 0;
  *time = static_cast<double>(seconds) + cef_time->millisecond / 1000.0;
  return 1;
}

int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  if (!cef_time || !isfinite(time))
    return 0;
  if (time == 0) {
    // Zero stands for "not set" both ways.
    memset(cef_time, 0, sizeof(*cef_time));
    return 1;
  }
  double whole = floor(time);
  int millisecond = static_cast<int>(llround((time - whole) * 1000.0));
  if (millisecond == 1000) {
    whole += 1;
    millisecond = 0;
  }
  return FromSeconds(static_cast<time_t>(whole), millisecond, cef_time) ? 1 : 0;
}

int cef_time_now(cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  struct timeval now;
  gettimeofday(&now, nullptr);
  return FromSeconds(now.tv_sec, static_cast<int>(now.tv_usec / 1000), cef_time)
             ? 1
             : 0;
}

int cef_time_delta(const cef_time_t* cef_time1,
                   const cef_time_t* cef_time2,
                   long long* delta) {
  if (!cef_time1 || !cef_time2 || !delta)
    return 0;
  time_t s1 = 0, s2 = 0;
  if (!ToSeconds(cef_time1, &s1) || !ToSeconds(cef_time2, &s2))
    return 0;
  *delta = (static_cast<long long>(s2) - s1) * 1000 +
           (cef_time2->millisecond - cef_time1->millisecond);
  return 1;
}
