// Sample host: shows what the library can do.
#include "Veyrakon"

#include <cstdio>

int main()
{
    std::printf("RendererVersion: %d\n", RendererVersion());

    Matrix44 projection;
    projection.MakeProjection(60, 1.5f, 0.1f, 100);
    std::printf("Perspective projection (60 degrees, aspect 1.5, near 0.1, far 100):\n");
    projection.Print();

    Quaternion q;
    q.FromAxisAngle(Vec3(0, 1, 0), 90);
    const Vec3 turned = q.Rotate(Vec3(1, 0, 0));
    std::printf("(1, 0, 0) turned 90 degrees about +Y: (%g, %g, %g)\n", turned.x, turned.y, turned.z);
    return 0;
}
