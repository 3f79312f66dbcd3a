// Renderer services other modules call before the renderer exists.
#pragma once

// The index of the shader with that name, or -1.
int Shader_FindByName(const char* name);
