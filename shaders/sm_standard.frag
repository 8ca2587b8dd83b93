#version 450

// The shadow pass has a depth attachment only; the rasterised depth is all it stores.
void main() {
}
