import type { Component } from "solid-js";

/** The envelope mark; drawn with the accent variables so it follows the chosen accent. */
export const BrandMark: Component<{ size?: number }> = (props) => {
  const size = () => props.size ?? 28;
  return (
    <svg class="brand-mark" viewBox="0 0 40 40" width={size()} height={size()} aria-hidden="true">
      <defs>
        <linearGradient id="quibel-mark" x1="4" y1="2" x2="37" y2="38" gradientUnits="userSpaceOnUse">
          <stop offset="0" stop-color="var(--accent-strong, #a7443c)" />
          <stop offset="0.52" stop-color="var(--accent, #df6155)" />
          <stop offset="1" stop-color="var(--accent-deep, #b2463d)" />
        </linearGradient>
        <linearGradient id="quibel-fold" x1="10" y1="13" x2="30" y2="28" gradientUnits="userSpaceOnUse">
          <stop offset="0" stop-color="#fff" stop-opacity="0.98" />
          <stop offset="1" stop-color="#fff" stop-opacity="0.78" />
        </linearGradient>
      </defs>
      <rect x="1" y="1" width="38" height="38" rx="12.5" fill="url(#quibel-mark)" />
      <rect x="1.5" y="1.5" width="37" height="37" rx="12" fill="none" stroke="#fff" stroke-opacity="0.13" />
      <rect x="10.5" y="12.5" width="19" height="16" rx="2.75" fill="none" stroke="url(#quibel-fold)" stroke-width="1.8" />
      <path
        d="M11.25 15.5 20 22.2l8.75-6.7"
        fill="none"
        stroke="url(#quibel-fold)"
        stroke-width="1.8"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
      <circle cx="30.25" cy="10.5" r="2.1" fill="#1e1923" fill-opacity="0.85" />
    </svg>
  );
};
