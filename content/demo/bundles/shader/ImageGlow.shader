// The glow of highlighted UI images; materials refer to it by name.
Shader "Velmor/ImageGlow" {
  Properties {
    _Color ("Tint", Color) = (1,1,1,1)
    _Glow ("Glow", Range(0, 3)) = 0
    _MainTex ("Texture", 2D) = "white" {}
  }
}
