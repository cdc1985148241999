// The GStreamer plugin "vexacap": the element vexacapsrc.
#include <gst/gst.h>

#include "vexacapsrc.h"

namespace {

// Registers the element when GStreamer loads the plugin; rank NONE keeps automatic element
// selection from picking it, so pipelines must name it.
gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "vexacapsrc", GST_RANK_NONE, GST_TYPE_VEXACAP_SRC);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vexacap,
                  "USB industrial cameras through libVexaCap", plugin_init, VEXACAP_VERSION,
                  "unknown", "VexaCap", "Unknown package origin")
