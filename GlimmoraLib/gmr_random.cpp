// gmr_random.cpp - seeding and drawing from the xorshift128+ generator, random directions in a
// cone and directions turned by two angles.
#include <math.h>

#include "gmr_maths_internal.h"

void gmr_ReseedRandom(gmr_random* random, uint64_t seed) {
    random->state0 = seed;
    random->state1 = seed * 2u;
    gmr__random_step(random);
}

float gmr_RandomRange(gmr_random* random, float max) { return gmr__random_unit(random) * max; }

uint32_t gmr_RandomRangeInt(gmr_random* random, uint32_t max) {
    const float value = gmr__random_unit(random) * (float)max;
    // max itself rounds up to 2^32 as a float when it is near the top of the range.
    return value < 4294967296.0f ? (uint32_t)value : max;
}

static gmr_vec3 gmr__cross(gmr_vec3 a, gmr_vec3 b) {
    return gmr_vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

gmr_cone gmr__make_cone(gmr_vec3 direction, float half_angle) {
    gmr_cone cone = {};
    cone.cos_half_angle = cosf(half_angle);
    // Straight up or straight down: no rotation is needed, only the cap's side.
    cone.straight = direction.x == 0.0f && direction.y == 0.0f;
    cone.down = direction.z < 0.0f;
    if (cone.straight) return cone;
    // Rodrigues' rotation of the +z cap onto the direction, about k = +z x direction.
    // An exact square root: the bit trick's 0.2 % error on k grows to over half a percent on the
    // sample's length, and every sample must be a unit vector.
    const float k_scale = 1.0f / sqrtf(direction.y * direction.y + direction.x * direction.x);
    cone.k = gmr_vec3{-direction.y * k_scale, direction.x * k_scale, 0.0f};
    // A direction slightly longer than unit must not turn acos into NaN.
    const float theta = acosf(fminf(fmaxf(direction.z, -1.0f), 1.0f));
    cone.cos_theta = cosf(theta);
    cone.sin_theta = sinf(theta);
    return cone;
}

gmr_vec3 gmr__random_vector_in_made_cone(gmr_random* random, const gmr_cone* cone) {
    const float u1 = gmr__random_unit(random);
    const float u2 = gmr__random_unit(random);
    const float two_pi = GMR_TWO_PI;
    const float z = 1.0f - (1.0f - cone->cos_half_angle) * u1;
    const float phi = two_pi - two_pi * u2;
    const float r = sqrtf(fmaxf(1.0f - z * z, 0.0f));
    const gmr_vec3 s = {r * cosf(phi), r * sinf(phi), z};
    if (cone->straight) return cone->down ? gmr_vec3{s.x, s.y, -s.z} : s;

    const gmr_vec3 k = cone->k;
    const float cos_theta = cone->cos_theta, sin_theta = cone->sin_theta;
    const gmr_vec3 k_cross_s = gmr__cross(k, s);
    const float k_dot_s = (k.x * s.x + k.y * s.y + k.z * s.z) * (1.0f - cos_theta);
    return gmr_vec3{s.x * cos_theta + k_cross_s.x * sin_theta + k.x * k_dot_s,
                    s.y * cos_theta + k_cross_s.y * sin_theta + k.y * k_dot_s,
                    s.z * cos_theta + k_cross_s.z * sin_theta + k.z * k_dot_s};
}

gmr_vec3 gmr__random_vector_in_cone(gmr_random* random, gmr_vec3 direction, float half_angle) {
    const gmr_cone cone = gmr__make_cone(direction, half_angle);
    return gmr__random_vector_in_made_cone(random, &cone);
}

static gmr_vec3 gmr__normalise_or_keep(gmr_vec3 v) {
    const float length = gmr_Vec3Length(v);
    if (length == 0.0f) return v;
    return gmr_vec3{v.x / length, v.y / length, v.z / length};
}

gmr_vec3 gmr__rotate_direction_by_angles(gmr_vec3 direction, float angle_a, float angle_b) {
    const gmr_vec3 d = gmr__normalise_or_keep(direction);
    // Any reference axis not parallel to d gives an axis across it.
    const gmr_vec3 reference = fabsf(d.y) > 0.999f ? gmr_vec3{0.0f, 0.0f, 1.0f} : gmr_vec3{0.0f, 1.0f, 0.0f};
    const gmr_vec3 a = gmr__normalise_or_keep(gmr__cross(reference, d));
    const float sin_a = sinf(angle_a * 0.5f);
    const gmr_quaternion qa = {cosf(angle_a * 0.5f), a.x * sin_a, a.y * sin_a, a.z * sin_a};
    const gmr_vec3 b = gmr__cross(d, a);
    const float sin_b = sinf(angle_b * 0.5f);
    const gmr_quaternion qb = {cosf(angle_b * 0.5f), b.x * sin_b, b.y * sin_b, b.z * sin_b};
    return gmr_QuaternionRotateVec3(gmr_QuaternionMultiply(qb, qa), d);
}
