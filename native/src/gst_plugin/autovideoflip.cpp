// The element `autovideoflip` that the web view's media recorder asks for, which GStreamer
// before 1.24 does not have: a bin around `videoflip` that passes the video direction on.
// Built as a plugin of its own, found through GST_PLUGIN_PATH; it links nothing of the program.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <initializer_list>

namespace {

// One instance of the bin. The parent struct has to stay the first member, because GObject casts
// the same pointer between the two types.
struct AutoVideoFlip {
    GstBin parent;
    GstElement* flip;  // owned by the bin
};

struct AutoVideoFlipClass {
    GstBinClass parent_class;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_VIDEO_DIRECTION };

GType auto_video_flip_get_type();
#define AUTO_VIDEO_FLIP(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), auto_video_flip_get_type(), AutoVideoFlip))

// Nothing to fill in: the interface brings only the property, which the class init overrides.
void auto_video_flip_direction_init(GstVideoDirectionInterface*) {}

// The macro derives the names it calls from its second argument, so auto_video_flip_class_init and
// auto_video_flip_init must keep theirs.
G_DEFINE_TYPE_WITH_CODE(AutoVideoFlip, auto_video_flip, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_VIDEO_DIRECTION, auto_video_flip_direction_init))

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = AUTO_VIDEO_FLIP(object);
    // The bin keeps no copy of the direction: writes go to the child and reads come from it, so
    // the two cannot disagree.
    if (id == PROP_VIDEO_DIRECTION)
        g_object_set_property(G_OBJECT(self->flip), "video-direction", value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = AUTO_VIDEO_FLIP(object);
    if (id == PROP_VIDEO_DIRECTION)
        g_object_get_property(G_OBJECT(self->flip), "video-direction", value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void auto_video_flip_class_init(AutoVideoFlipClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    // Type and default come from the interface's own property; the id is what the two accessors
    // receive.
    g_object_class_override_property(object_class, PROP_VIDEO_DIRECTION, "video-direction");

    // Any caps are let through here; what is really accepted is settled by the videoflip pads
    // behind. The instance init looks both templates up by these names.
    static GstStaticPadTemplate sink =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &sink);
    gst_element_class_add_static_pad_template(element_class, &src);
    gst_element_class_set_static_metadata(element_class, "Video flip (automatic)", "Filter/Effect/Video",
                                          "Flips and rotates video through videoflip", "VelmoraAI");
}

void auto_video_flip_init(AutoVideoFlip* self) {
    self->flip = gst_element_factory_make("videoflip", nullptr);
    if (!self->flip) return;  // the bin then has no pads and fails to link, which the recorder reports
    // The bin takes over the new element's floating reference, so it is not released here.
    gst_bin_add(GST_BIN(self), self->flip);
    for (const char* name : {"sink", "src"}) {
        // This lookup returns a reference of its own, dropped below once the ghost pad holds the
        // target. The template is only borrowed, and the element takes the ghost pad.
        GstPad* target = gst_element_get_static_pad(self->flip, name);
        GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), name);
        GstPad* ghost = gst_ghost_pad_new_from_template(name, target, templ);
        gst_element_add_pad(GST_ELEMENT(self), ghost);
        gst_object_unref(target);
    }
}

gboolean plugin_init(GstPlugin* plugin) {
    // With rank none, automatic element selection passes it over: it is used when asked for by
    // name.
    return gst_element_register(plugin, "autovideoflip", GST_RANK_NONE, auto_video_flip_get_type());
}

}  // namespace

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined first.
#define PACKAGE "velmora"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velmoraautovideoflip,
                  "autovideoflip for GStreamer releases that lack it", plugin_init, "0.1.0", "LGPL", "velmora",
                  "https://velmora.ai")
