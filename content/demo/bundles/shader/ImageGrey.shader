// Greyed-out UI images (locked buttons, unavailable items).
Shader "Velmor/Image" {
  Properties {
    _Color ("Tint", Color) = (1,1,1,1)
    _MainTex ("Texture", 2D) = "white" {}
  }
}
