// vexacapsrc: a GStreamer live source of a camera of libVexaCap (a GstPushSrc).
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_VEXACAP_SRC (gst_vexacap_src_get_type())
G_DECLARE_FINAL_TYPE(GstVexaCapSrc, gst_vexacap_src, GST, VEXACAP_SRC, GstPushSrc)

G_END_DECLS
