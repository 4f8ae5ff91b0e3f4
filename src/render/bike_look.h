// bike_look: what a rider slot's bike is drawn with — its twelve part models, its four
// textures (bike, wheels, helmet, riding gear) each with its normal and specular maps,
// and its number plate. Race control has the look made when it seats a bike in a
// slot and freed with the bike (race_hooks.bike_look_create and bike_look_free,
// filled by start-up through bike_look_install_hooks); drawing finds it by the bike
// (bike_look_of). Models and textures belong to their caches (data/model.h,
// data/tex.h); the plate is the look's own, and freeing it takes its bytes off the
// texture memory. Where a texture the rider was to wear does not load, or its key
// models are missing, the look takes the definition's and the bike is told
// (bike_wear_default_texture), so that what demos record is what was shown.
// Game thread; the uploads go through the GPU seam (platform/gpu.h).
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"
#include "util/record_owner.h"

struct ModelPart;

// A texture with its normal and specular maps (GL texture names, 0 = none).
struct BikeLookTexture {
    uint32_t texture;
    uint32_t normal_map;
    uint32_t specular_map;
};

SK_RENDER_RECORD_NAME(BikeLook);
struct SK_RENDER_RECORD(BikeLook) {
    int32_t bike_id;  // Bike::id of the bike it was made for; 0: the slot has no look
    // null where the part file is missing (the drawing leaves the part out)
    ModelPart *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
    ModelPart *front_wheel_model, *rear_wheel_model, *helmet_model;
    ModelPart *rider_body_model, *rider_body_fp_model;
    ModelPart *side_plates_model, *front_plate_model, *rider_plate_model;
    BikeLookTexture bike_tex, wheel_tex, helmet_tex, gear_tex;
    uint32_t plate_texture;
};

// A 128 x 128 plate: the race number in the numbers font, in the colours the bike
// texture's text names ("[numberbackground:r,g,b]", "[numberforeground:r,g,b]",
// each 0..1; white on black ink by default).
enum { BIKE_LOOK_PLATE_SIZE = 128 };

// The slot's look made for the bike (the slot's earlier look freed first). The slot is
// the bike's; out of range does nothing.
void bike_look_create(int32_t slot, Bike *bike);
// Frees the slot's look (nothing when it has none).
void bike_look_free(int32_t slot);
// The look of the bike's slot when it was made for this bike, else null.
const BikeLook *bike_look_of(const Bike *bike);
// The slot's record, for drawing tests that take parts away; null out of range.
BikeLook *bike_look_at(int32_t slot);
// Fills race_hooks.bike_look_create and bike_look_free.
void bike_look_install_hooks(void);

// The path with its extension replaced by "-" + the texture's variant word + ext,
// e.g. ("@tcf450_frame.zm", "@tcf450-acme-red.png", ".zm") -> "@tcf450_frame-acme.zm";
// null without a variant. The caller frees the result.
char *bike_look_variant_model_name(const char *path, const char *texture_name, const char *ext);
// A part model: the texture's variant model when the texture names one (beside the
// part, then in the texture's folder), else the plain part; null when missing, with
// a warning when warn is set.
ModelPart *bike_look_load_part_model(const char *path, const char *texture_name, int warn);
// The first of name's, then fallback's "_norm.seq", "_norm.png", "_norm.ppm" that
// loads (0 when the shader path lacks the texture units); _spec likewise.
uint32_t bike_look_find_normal_map(const char *name, const char *fallback);
uint32_t bike_look_find_specular_map(const char *name, const char *fallback);
