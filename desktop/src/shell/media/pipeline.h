#pragma once
// What every pipeline of the call engine shares: threads that end with their pipeline,
// a bus nobody has to pop, and a count of the pipelines not yet freed.
#include <functional>
#include <initializer_list>
#include <vector>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstCaps GstCaps;
typedef struct _GstBuffer GstBuffer;

namespace vorpin::media {

// A new pipeline, referenced by the caller: its streaming threads are its own (joined
// when it stops), errors posted on its bus go to `on_error` (from any thread) and every
// other message is dropped. Null when GStreamer could not make one.
GstElement* new_pipeline(std::function<void(const std::string&)> on_error);
// Stops the bus handler and drops the caller's reference; the pipeline must be in NULL.
void free_pipeline(GstElement* pipeline);

// Pipelines made by any connection or source that are not yet freed.
int live_pipelines();
// With nothing left running, GLib's shared pool lets its idle threads go now.
void release_idle_threads();

// Every element the engine makes comes from a fixed factory name; none is built from text.
GstElement* make(const char* factory);
void set(GstElement* element, const char* property, const char* value);
void set_caps(GstElement* capsfilter, GstCaps* caps);  // takes the caps
// Adds the elements to `bin` and links them in order; false (nothing added) when one is null.
bool add_and_link(GstElement* bin, std::initializer_list<GstElement*> chain);
bool add_and_link(GstElement* bin, const std::vector<GstElement*>& chain);

// The loudness of a buffer of 16-bit samples (root mean square, 0 to 1); false when it
// cannot be read.
bool sample_level(GstBuffer* buffer, float& level);

}  // namespace vorpin::media
